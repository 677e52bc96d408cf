/*
 * Checks the per-user data folder and the module path on POSIX, with a map in place of the real
 * environment so that the results don't depend on the machine.
 */
#include <gtest/gtest.h>

#include <map>

#include "Platform.h"

namespace {

TEST(DataFolder, FollowsXdgDataHomeThenHome) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string folder;
    };
    // A relative XDG_DATA_HOME is passed over in favour of HOME, and with neither variable set the
    // folder is empty.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/revaduzor"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/revaduzor"},
        {{{"HOME", "/h"}}, "/h/.local/share/revaduzor"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const auto env = [&c](const std::string& name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            if (found == c.env.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        EXPECT_EQ(wycmdsvc::platform::UserDataFolder(env), c.folder);
    }
}

TEST(DataFolder, TheModuleFileIsAFullPath) {
    // rfind from position 0 can match only at the start, so 0 means a leading slash.
    EXPECT_EQ(wycmdsvc::platform::ModuleFile().rfind('/', 0), 0u);
}

}  // namespace
