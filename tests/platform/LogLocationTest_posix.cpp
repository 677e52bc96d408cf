// Where the module log goes on Linux: beside a library the user may write to, never under a
// system prefix.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "LogLocation.h"

namespace {

// Sets an environment variable for the test's duration; null unsets it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
            had_ = true;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(LogLocation, InstalledLibrariesLogIntoTheUsersStateFolder) {
    const std::string writable = std::filesystem::temp_directory_path().string() + "/LOG";
    const struct {
        const char* besideModule;
        const char* stateHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/LOG", "/state", "/home/u", "/state/revaduzor/LOG"},
        {"/usr/local/lib/LOG", nullptr, "/home/u", "/home/u/.local/state/revaduzor/LOG"},
        {"/lib/LOG", "relative/state", "/home/u", "/home/u/.local/state/revaduzor/LOG"},
        {"/usr/lib/LOG", nullptr, nullptr, "/usr/lib/LOG"},  // nowhere better to go
        {writable.c_str(), "/state", "/home/u", writable},
        {"/no/such/folder/LOG", "/state", "/home/u", "/state/revaduzor/LOG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.besideModule);
        ScopedVariable state("XDG_STATE_HOME", c.stateHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(platform::ChooseLogFolder(c.besideModule), c.expected);
    }
}

}  // namespace
