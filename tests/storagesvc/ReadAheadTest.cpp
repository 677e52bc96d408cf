// A file read a chunk ahead of its sending: every byte once and in order, whatever the reads
// give at a time; a file that ends early or fails ends the chunks there.
#include "ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Gives at most `most` bytes a read, and fails every read from `failAt` on.
class ScriptedReader final : public storagesvc::FileReader {
public:
    ScriptedReader(std::string content, std::size_t most, std::size_t failAt)
        : content_(std::move(content)), most_(most), failAt_(failAt) {}
    std::uint64_t size() const override { return content_.size(); }
    std::string lastUpdate() const override { return "0"; }
    std::int64_t read(unsigned char* buffer, std::size_t length) override {
        if (at_ >= failAt_) {
            return -1;
        }
        const std::size_t n = std::min({length, most_, content_.size() - at_});
        std::memcpy(buffer, content_.data() + at_, n);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }

private:
    const std::string content_;
    const std::size_t most_;
    const std::size_t failAt_;
    std::size_t at_ = 0;
};

TEST(ReadAhead, GivesEachByteOnceInOrderUntilTheFileEndsOrFails) {
    constexpr std::size_t kChunk = 4096;
    const struct {
        const char* name;
        std::size_t size;
        std::size_t most;    // per read
        std::size_t failAt;  // where reads start failing
        std::size_t given;   // what comes out
    } cases[] = {
        {"empty", 0, kChunk, SIZE_MAX, 0},
        {"within one chunk", 100, kChunk, SIZE_MAX, 100},
        {"exactly one chunk", kChunk, kChunk, SIZE_MAX, kChunk},
        {"several chunks and a bit", 5 * kChunk + 17, kChunk, SIZE_MAX, 5 * kChunk + 17},
        {"short reads", 5 * kChunk + 17, 1000, SIZE_MAX, 5 * kChunk + 17},
        {"failing part-way", 5 * kChunk, kChunk, 2 * kChunk, 2 * kChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>(i * 131 % 251);
        }
        ScriptedReader file(content, c.most, c.failAt);
        storagesvc::ReadAhead chunks(file, file.size(), kChunk);
        std::string given;
        const unsigned char* bytes = nullptr;
        std::size_t length = 0;
        while (chunks.Next(bytes, length)) {
            ASSERT_GT(length, 0u);
            ASSERT_LE(length, kChunk);
            given.append(reinterpret_cast<const char*>(bytes), length);
        }
        EXPECT_EQ(given.size(), c.given);
        EXPECT_TRUE(given == content.substr(0, c.given));
    }
}

}  // namespace
