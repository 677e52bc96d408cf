#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DoubleByte.h"
#include "KULog.h"
#include "ModulePath.h"

namespace {

// The folder is 8-bit text in the host's code page, like the library's own module path.
TEST(KULog, DoubleByteFolderIsCreatedAndWrittenTo) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    const std::string sep(1, platform::kDirSeparator);
    // Two levels that don't exist yet; the second holds 0x95 0x5C, whose trail byte has the
    // value of a backslash.
    const std::string folder =
        "kulog_\xD6\xD0\xCE\xC4" + sep + "\xB0\xA1\x95\x5C" + sep + "LOG";
    {
        CKULog log;
        log.storage(folder.c_str(), "KU", "test", false, false);
        log(CKULog::LvlTrace).Write("line %d", 1);
    }
    std::ifstream file(folder + sep + "KU_test.log");
    std::string line;
    ASSERT_TRUE(std::getline(file, line)) << "no log in " << folder;
    EXPECT_NE(line.find("L64 line 1"), std::string::npos) << line;
}

// A host that repeats an error for hours: the file is capped, one earlier file kept beside it,
// and every line keeps its form.
TEST(KULog, FullFileBecomesThePreviousOneAndANewOneBegins) {
    const std::string sep(1, platform::kDirSeparator);
    const std::string folder = "kulog_rotated";
    const std::string file = folder + sep + "KU_rotated.log";
    std::remove(file.c_str());
    std::remove((file + ".1").c_str());
    const std::string filler(200, 'x');
    constexpr int kLines = 12000;  // about 2.7 MiB in all: the file is begun anew twice
    {
        CKULog log;
        log.storage(folder.c_str(), "KU", "rotated", true, false);
        for (int i = 0; i < kLines; ++i) {
            log(CKULog::LvlError).Write("line %d %s", i, filler.c_str());
        }
    }
    auto lines = [](const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> read;
        for (std::string line; std::getline(in, line);) read.push_back(line);
        return read;
    };
    const std::vector<std::string> current = lines(file);
    const std::vector<std::string> previous = lines(file + ".1");
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    EXPECT_FALSE(std::ifstream(file + ".2")) << "only one earlier file is kept";
    for (const std::string& path : {file, file + ".1"}) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        EXPECT_LE(static_cast<long>(in.tellg()), 1024L * 1024) << path;
    }
    // The last line written is the current file's last, and the previous file ends where the
    // current one begins.
    EXPECT_NE(current.back().find(" L1 line " + std::to_string(kLines - 1) + " x"),
              std::string::npos) << current.back();
    const std::size_t at = current.front().find(" line ");
    ASSERT_NE(at, std::string::npos) << current.front();
    const int first = std::stoi(current.front().substr(at + 6));
    EXPECT_NE(previous.back().find(" line " + std::to_string(first - 1) + " x"), std::string::npos)
        << previous.back();
}

}  // namespace
