// The progress line of work on many files, on a clock the test moves: what it says, the
// estimate of the time left, and when it is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Progress.h"

namespace revaduzor_cli {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;

class ProgressTest : public testing::Test {
protected:
    // What was drawn since the last call.
    std::string Drawn() {
        std::fflush(out_.get());
        const long end = std::ftell(out_.get());
        std::string text(static_cast<std::size_t>(end - read_), '\0');
        std::fseek(out_.get(), read_, SEEK_SET);
        text.resize(std::fread(&text[0], 1, text.size(), out_.get()));
        std::fseek(out_.get(), 0, SEEK_END);
        read_ = end;
        return text;
    }

    Progress::Clock::time_point now_{};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out_{std::tmpfile(), &std::fclose};
    long read_ = 0;
    Progress progress_{true, "put", [this] { return now_; }, out_.get()};
};

TEST_F(ProgressTest, TellsTheShareDoneAndTheTimeLeft) {
    ASSERT_NE(out_, nullptr);
    struct Case {
        std::uint64_t doneFiles, totalFiles, doneBytes, totalBytes;
        std::string line;
    } const cases[] = {
        // Drawn at once the first time, with nothing done yet to estimate from.
        {0, 5, 0, 128 * kMiB, "put 0/5 files, 0 B of 128.0 MiB, 0%"},
        // By bytes when they are known: the small files done weigh little.
        {4, 5, 32 * kMiB, 128 * kMiB, "put 4/5 files, 32.0 MiB of 128.0 MiB, 25%, about 30 s left"},
        // By files when the bytes are not.
        {2, 5, 0, 0, "put 2/5 files, 40%, about 30 s left"},
        {5, 5, 128 * kMiB, 128 * kMiB, "put 5/5 files, 128.0 MiB of 128.0 MiB, 100%"},
    };
    for (const Case& c : cases) {
        progress_.Files(c.doneFiles, c.totalFiles, c.doneBytes, c.totalBytes);
        const std::string drawn = Drawn();
        EXPECT_EQ(drawn.substr(0, drawn.find_last_not_of(' ') + 1), '\r' + c.line);
        now_ += 10s;
    }
}

TEST_F(ProgressTest, RedrawsAFewTimesASecondAndWhileTheLastFilesAreAwaited) {
    ASSERT_NE(out_, nullptr);
    progress_.Files(0, 3, 0, 4 * kMiB);
    now_ += 10s;
    progress_.Files(1, 3, 1 * kMiB, 4 * kMiB);
    Drawn();
    now_ += 100ms;
    progress_.Files(2, 3, 2 * kMiB, 4 * kMiB);
    EXPECT_EQ(Drawn(), "") << "drawn again within a fifth of a second";
    progress_.Waiting();
    EXPECT_EQ(Drawn(), "");
    // The last, large file is awaited: the line, with its estimate, is drawn again.
    now_ += 200ms;
    progress_.Waiting();
    EXPECT_EQ(Drawn().rfind("\rput 2/3 files, 2.0 MiB of 4.0 MiB, 50%, about 10 s left", 0), 0u);
    progress_.Done();
    const std::string cleared = Drawn();
    EXPECT_EQ(cleared.front(), '\r');
    EXPECT_EQ(cleared.back(), '\r');
    EXPECT_EQ(cleared.find_first_not_of(" \r"), std::string::npos) << cleared;
}

TEST(ProgressOff, DrawsNothing) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), &std::fclose};
    ASSERT_NE(out, nullptr);
    Progress::Clock::time_point now{};
    {
        Progress progress(false, "put", [&now] { return now; }, out.get());
        progress.Files(0, 1, 0, 0);
        now += 1s;
        progress.Waiting();
        progress.Bytes(10);
    }
    EXPECT_EQ(std::ftell(out.get()), 0);
}

}  // namespace
}  // namespace revaduzor_cli
