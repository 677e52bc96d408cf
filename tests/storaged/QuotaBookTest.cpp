// The quota file as an operator writes it: figures, the default's and none, classes, comments,
// and a line that can't be read refusing the whole file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "QuotaBook.h"

namespace {

namespace fs = std::filesystem;
using storagesvc::kUnlimited;

// Writes a quota file, has a QuotaBook reload it, and looks up what each user gets. The book takes
// its defaults, 1000 bytes and 50 files here, and the file's path when built; the tests call
// Reload after each change of the file, then read the result through For. Each test has a file of
// its own, removed at the end.
class QuotaBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = (fs::temp_directory_path() / ("quota-book-" + std::to_string(std::random_device{}()))).string();
    }
    void TearDown() override { std::remove(file_.c_str()); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Reload reads it.
    void Write(const std::string& text) { std::ofstream(file_, std::ios::trunc) << text; }

    std::string file_;
};

TEST_F(QuotaBookTest, LinesOverrideTheDefaultsOfTheirUserAlone) {
    // A dash keeps the default figure and "none" lifts the limit: bob gets 1000 bytes and
    // unlimited files. Without a class name an overriding line counts as "custom".
    Write("# comment\n\napp alice 100 5 small  # trailing\napp bob - none\napp carol none 7\n");
    storaged::QuotaBook book({1000, 50}, file_);
    std::string error;
    ASSERT_TRUE(book.Reload(error)) << error;
    struct Case {
        const char* user;
        std::uint64_t bytes, files;
        const char* quotaClass;
    } cases[] = {
        {"alice", 100, 5, "small"},
        {"bob", 1000, kUnlimited, "custom"},
        {"carol", kUnlimited, 7, "custom"},
        {"dave", 1000, 50, "default"},
    };
    for (const Case& c : cases) {
        const storaged::QuotaEntry entry = book.For("app", c.user);
        EXPECT_EQ(entry.quota.bytes, c.bytes) << c.user;
        EXPECT_EQ(entry.quota.files, c.files) << c.user;
        EXPECT_EQ(entry.quotaClass, c.quotaClass) << c.user;
    }
    EXPECT_EQ(book.For("other-app", "alice").quota.bytes, 1000u);
}

TEST_F(QuotaBookTest, AnUnreadableLineKeepsWhatWasRead) {
    Write("app alice 100 5\n");
    storaged::QuotaBook book({1000, 50}, file_);
    std::string error;
    ASSERT_TRUE(book.Reload(error));
    // Each line breaks one rule: a figure missing, a sign, an exponent, a quote in the class, a
    // word too many, and a number beyond 64 bits.
    for (const char* bad : {"app alice 100\n", "app alice -5 5\n", "app alice 1e3 5\n",
                            "app alice 100 5 a\"b\n", "app alice 100 5 c extra\n",
                            "app alice 99999999999999999999 5\n"}) {
        Write(std::string("app bob 1 1\n") + bad);
        error.clear();
        EXPECT_FALSE(book.Reload(error)) << bad;
        EXPECT_NE(error.find(":2:"), std::string::npos) << error;
        EXPECT_EQ(book.For("app", "alice").quota.bytes, 100u) << bad;
        // The good first line would give bob 1 byte; still seeing 1000 shows that a refused file
        // is not applied in part.
        EXPECT_EQ(book.For("app", "bob").quota.bytes, 1000u) << bad;
    }
    // A file gone is one without lines.
    std::remove(file_.c_str());
    ASSERT_TRUE(book.Reload(error));
    EXPECT_EQ(book.For("app", "alice").quota.bytes, 1000u);
}

}  // namespace
