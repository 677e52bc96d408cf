// A whole file read into one block on several threads: every byte where it belongs, whatever
// each read gives; a file that ends early or fails is reported.
#include "ReadAcross.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads anywhere, from any thread: at most `most` bytes a read, and reads at or past `failAt`
// fail.
class PositionalReader final : public storagesvc::FileReader {
public:
    PositionalReader(std::string content, std::size_t most, std::size_t failAt)
        : content_(std::move(content)), most_(most), failAt_(failAt) {}
    std::uint64_t size() const override { return content_.size(); }
    std::string lastUpdate() const override { return "0"; }
    std::int64_t read(unsigned char*, std::size_t) override { return -1; }
    bool readsAnywhere() const override { return true; }
    std::int64_t readAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) override {
        if (offset >= failAt_) {
            return -1;
        }
        if (offset >= content_.size()) {
            return 0;
        }
        const auto at = static_cast<std::size_t>(offset);
        const std::size_t n = std::min({length, most_, content_.size() - at});
        std::memcpy(buffer, content_.data() + at, n);
        return static_cast<std::int64_t>(n);
    }

private:
    const std::string content_;
    const std::size_t most_;
    const std::size_t failAt_;
};

TEST(ReadAcross, PutsEveryByteInItsPlaceOrSaysTheFileCouldNotBeRead) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::size_t size;     // of the file
        std::size_t asked;    // what the caller reads
        std::size_t most;     // per read
        std::size_t failAt;   // where reads start failing
        bool whole;
    } cases[] = {
        {"less than one span", 1000, 1000, kMiB, SIZE_MAX, true},
        {"many spans and a bit", 9 * kMiB + 17, 9 * kMiB + 17, kMiB, SIZE_MAX, true},
        {"short reads", 9 * kMiB + 17, 9 * kMiB + 17, 4000, SIZE_MAX, true},
        {"the file is shorter than asked", 5 * kMiB, 9 * kMiB, kMiB, SIZE_MAX, false},
        {"reads fail part-way", 9 * kMiB, 9 * kMiB, kMiB, 7 * kMiB + 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>(i * 131 % 251);
        }
        PositionalReader file(content, c.most, c.failAt);
        std::vector<unsigned char> block(c.asked + 1, 0xAA);
        EXPECT_EQ(storagesvc::ReadAcross(file, c.asked, block.data()), c.whole);
        EXPECT_EQ(block.back(), 0xAA);  // nothing past what was asked
        if (c.whole) {
            EXPECT_EQ(std::memcmp(block.data(), content.data(), content.size()), 0);
        }
    }
}

}  // namespace
