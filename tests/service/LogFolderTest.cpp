#include <gtest/gtest.h>

#include <string>

#include "DoubleByte.h"
#include "ModulePath.h"
#include "module/LogFolder.h"

namespace {

// Writes "|" as the platform's directory separator.
std::string Path(std::string text) {
    for (char& c : text) {
        if (c == '|') {
            c = platform::kDirSeparator;
        }
    }
    return text;
}

TEST(LogFolder, SitsBesideTheModuleFile) {
    const struct {
        const char* module;
        const char* folder;
    } cases[] = {
        {"C:|data|lib|module.dll", "C:|data|lib|LOG"},
        {"|usr|lib|libmodule.so", "|usr|lib|LOG"},
        {"|module.dll", "|LOG"},
        {"module.dll", "LOG"},  // no directory part: beside the working directory
        {"", "LOG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reVaduzor::LogFolderFor(Path(c.module)), Path(c.folder)) << c.module;
    }
}

TEST(LogFolder, DoubleByteDirectoryNameIsNotCutInsideACharacter) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    // The trail byte 0x5C equals a backslash, so where that is the separator, a bytewise search
    // for the last one would stop inside the file name and keep 0x95 0x5C before LOG.
    EXPECT_EQ(reVaduzor::LogFolderFor(Path("D:|apps|\x95\x5Clib.dll")), Path("D:|apps|LOG"));
    EXPECT_EQ(reVaduzor::LogFolderFor(Path("D:|\x95\x5C|lib.dll")), Path("D:|\x95\x5C|LOG"));
}

}  // namespace
