#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

}  // namespace
