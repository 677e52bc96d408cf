// A put's source held still: mapped whole, and while it is held no writer can open the file to
// change or cut it short under the mapping; let go, writers open it again.
#include "HeldFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using revaduzor_cli::platform::HoldForReading;

class HeldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("held-file-" + std::to_string(getpid()));
        content_.assign(std::size_t{3} << 20, '\0');
        for (std::size_t i = 0; i < content_.size(); ++i) {
            content_[i] = static_cast<char>(i * 7 % 251);
        }
        std::ofstream(path_, std::ios::binary) << content_;
        file_ = std::fopen(path_.c_str(), "rb");
        ASSERT_NE(file_, nullptr);
        // Where the folder's file system keeps no leases, a put reads its source instead.
        const int probe = open(path_.c_str(), O_RDONLY);
        if (fcntl(probe, F_SETLEASE, F_RDLCK) != 0 && errno == EINVAL) {
            close(probe);
            GTEST_SKIP() << "no leases where " << path_ << " is";
        }
        fcntl(probe, F_SETLEASE, F_UNLCK);
        close(probe);
    }
    void TearDown() override {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        fs::remove(path_);
    }
    // What a writer that does not wait gets: -1 with EWOULDBLOCK while the file is held.
    int OpenForWriting() const {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            return 0;
        }
        return errno;
    }

    fs::path path_;
    std::string content_;
    std::FILE* file_ = nullptr;
};

TEST_F(HeldFileTest, HoldsTheWholeFileStillUntilLetGo) {
    auto held = HoldForReading(file_, content_.size());
    ASSERT_NE(held, nullptr) << "no lease on " << path_;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held->data()), content_.size()), content_);
    EXPECT_EQ(OpenForWriting(), EWOULDBLOCK);
    // The stream may go: the hold has a descriptor of its own.
    std::fclose(file_);
    file_ = nullptr;
    EXPECT_EQ(OpenForWriting(), EWOULDBLOCK);
    held.reset();
    EXPECT_EQ(OpenForWriting(), 0);
}

TEST_F(HeldFileTest, NoHoldOnAFileOpenForWritingOrOfAnotherSize) {
    EXPECT_EQ(HoldForReading(file_, content_.size() - 1), nullptr);
    {
        std::ofstream writer(path_, std::ios::binary | std::ios::app);
        EXPECT_EQ(HoldForReading(file_, content_.size()), nullptr);
    }
    EXPECT_NE(HoldForReading(file_, content_.size()), nullptr);
}

}  // namespace
