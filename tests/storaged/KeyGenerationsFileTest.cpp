// Key generations in a local store's file: its text, a bump, and a file a daemon can't read.
#include "KeyGenerationsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using storaged::GenerationTable;
using storaged::KeyGenerationsFile;

// In the file a generation and its ids share one line, with a space, a slash and a line end
// between them. The ids here hold those same characters, and one app id is empty, so they come
// back only if they are escaped. The second number is 2^64 - 1, the largest a generation can hold.
TEST(KeyGenerationsText, AnyIdsComeBackAsTheyWere) {
    GenerationTable table;
    table[storaged::GenerationKey("", "u 1/x\n")] = 3;
    table[storaged::GenerationKey("app\nu1", "x")] = 18446744073709551615u;
    GenerationTable back;
    ASSERT_TRUE(storaged::ParseGenerations(storaged::FormatGenerations(table), back));
    EXPECT_EQ(back, table);
}

TEST(KeyGenerationsText, ALineItCantReadFailsTheWhole) {
    // Each text breaks the form "3 app/u1" in one way: no number, a missing slash or space, a
    // space in front, an empty user id, a broken percent escape, a number of 21 digits, and a
    // sign.
    const char* const texts[] = {
        "x app/u1\n", "3 app u1\n", "3app/u1\n", " 3 app/u1\n", "3 app/\n", "3 app/u%zz\n",
        "123456789012345678901 app/u1\n", "-1 app/u1\n",
    };
    for (const char* text : texts) {
        // The table starts with an entry so that the size check shows a failed parse neither
        // emptied it nor added to it.
        GenerationTable table{{"kept", 1}};
        EXPECT_FALSE(storaged::ParseGenerations(text, table)) << text;
        EXPECT_EQ(table.size(), 1u) << text;
    }
}

class KeyGenerationsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part of the name keeps runs at the same time out of each other's directory,
        // which TearDown removes with all it holds.
        dir_ = std::filesystem::temp_directory_path() /
               ("keygen-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        path_ = KeyGenerationsFile::PathIn(dir_.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Returns the generation after the bump. A failed bump is reported but doesn't end the test;
    // the caller then most likely sees 0.
    std::uint64_t Bump(const std::string& user) {
        std::uint64_t generation = 0;
        std::string error;
        EXPECT_TRUE(KeyGenerationsFile::Bump(path_, "app", user, generation, error)) << error;
        return generation;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(KeyGenerationsFileTest, ABumpMovesOneUserOnAndIsReadBack) {
    // There is no file yet: the first bump has to make one and counts the user as having been at
    // 0.
    EXPECT_EQ(Bump("u1"), 1u);
    EXPECT_EQ(Bump("u1"), 2u);
    EXPECT_EQ(Bump("u2"), 1u);
    KeyGenerationsFile generations(path_, [](const std::string&) {});
    EXPECT_EQ(generations.Current("app", "u1"), 2u);
    EXPECT_EQ(generations.Current("app", "u2"), 1u);
    // A user who was never bumped is at generation 0, with no line in the file needed.
    EXPECT_EQ(generations.Current("app", "u3"), 0u);
}

// A file spoilt by hand leaves the generations read before in force, and says so.
TEST_F(KeyGenerationsFileTest, AFileItCantReadKeepsWhatWasRead) {
    Bump("u1");
    std::string said;
    KeyGenerationsFile generations(path_, [&](const std::string& line) { said += line; });
    EXPECT_EQ(generations.Current("app", "u1"), 1u);
    std::string error;
    std::uint64_t generation = 0;
    // The stream is a temporary, so it is closed and its text written out by the end of this
    // statement, before the bump reads the file.
    std::ofstream(path_, std::ios::trunc) << "not a generation\n";
    // The bump has to fail here: starting a new table in place of the unreadable one would lose
    // the generations of all other users.
    EXPECT_FALSE(KeyGenerationsFile::Bump(path_, "app", "u1", generation, error));
    // This object has read nothing before, so it has no earlier generation to keep and answers 0;
    // the message in `said` is what tells this from a user never bumped.
    KeyGenerationsFile fresh(path_, [&](const std::string& line) { said += line; });
    EXPECT_EQ(fresh.Current("app", "u1"), 0u);
    EXPECT_NE(said.find("can't be read"), std::string::npos);
}

}  // namespace
