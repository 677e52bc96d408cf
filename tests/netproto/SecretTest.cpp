// Reading the shared secret from its file.
#include "netproto/Secret.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named after the test, and empties it before and after,
// so files written by one test can't decide the outcome of another.
class SecretFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("netproto-secret-") + info->name());
        // A run that was stopped before TearDown leaves its directory behind, and "absent" must
        // really be absent.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is returned. Binary mode keeps "\r\n" as written on Windows. A second call
    // with the same name replaces the first file.
    std::string Write(const std::string& content, const char* name = "secret") {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path dir_;
};

TEST_F(SecretFileTest, TrailingLineEndsAreNotPartOfTheSecret) {
    const struct {
        std::string content;
        std::string secret;
    } cases[] = {
        {"abc", "abc"},
        {"abc\n", "abc"},
        {"abc\r\n\r\n", "abc"},
        {"a\nb\n", "a\nb"},
        {" spaced ", " spaced "},
        {std::string("bin\0ary", 7), std::string("bin\0ary", 7)},
        {std::string(64 * 1024, 'k'), std::string(64 * 1024, 'k')},
    };
    for (const auto& c : cases) {
        netproto::Secret secret;
        std::string error;
        ASSERT_TRUE(netproto::LoadSecretFile(Write(c.content), secret, error)) << error;
        EXPECT_EQ(secret.bytes(), c.secret);
        EXPECT_TRUE(error.empty());
    }
}

// All the files are written before the loop runs, so each needs a name of its own.
TEST_F(SecretFileTest, RefusalsNameThePathButNeverTheContent) {
    const std::string missing = (dir_ / "absent").string();
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", missing},
        {"empty", Write("", "empty")},
        {"only line ends", Write("\r\n\n", "line-ends")},
    };
    for (const auto& c : cases) {
        // Starts with a value, to show that a refused load leaves the caller's secret as it was.
        netproto::Secret secret{"unchanged"};
        std::string error;
        EXPECT_FALSE(netproto::LoadSecretFile(c.path, secret, error)) << c.name;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_EQ(secret.bytes(), "unchanged") << c.name;
    }
    // Four bytes over the 64 KiB that the test above loads; the two markers would show a quote
    // from either end.
    const std::string big = std::string(64 * 1024, 'q') + "TAIL";
    netproto::Secret secret;
    std::string error;
    EXPECT_FALSE(netproto::LoadSecretFile(Write(big), secret, error));
    EXPECT_EQ(error.find("qqqq"), std::string::npos) << error;
    EXPECT_EQ(error.find("TAIL"), std::string::npos);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
