/*
 * Checks the per-user data folder and the module path on Windows, with lambdas in place of the
 * real environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "Platform.h"

namespace {

TEST(DataFolder, IsInLocalAppData) {
    const auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") {
            return std::string("C:\\Users\\u\\AppData\\Local");
        }
        return std::nullopt;
    };
    EXPECT_EQ(wycmdsvc::platform::UserDataFolder(env), "C:\\Users\\u\\AppData\\Local\\revaduzor");
    // Without LOCALAPPDATA the folder must come back empty.
    const auto none = [](const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    EXPECT_EQ(wycmdsvc::platform::UserDataFolder(none), "");
}

TEST(DataFolder, TheModuleFileIsAFullPath) {
    // Index 1 leaves room for just the drive letter before the colon, as in C:\.
    EXPECT_EQ(wycmdsvc::platform::ModuleFile().find(":\\"), 1u);
}

}  // namespace
