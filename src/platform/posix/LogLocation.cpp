#include "LogLocation.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

bool UnderSystemPrefix(const std::string& folder) {
    static const char* const kPrefixes[] = {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/",
                                            "/lib64/", "/libx32/", "/etc/"};
    for (const char* prefix : kPrefixes) {
        if (folder.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string Parent(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string StateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    return std::string();
}

}  // namespace

std::string ChooseLogFolder(const std::string& besideModule) {
    const std::string moduleFolder = Parent(besideModule);
    if (!UnderSystemPrefix(besideModule) && access(moduleFolder.c_str(), W_OK) == 0) {
        return besideModule;
    }
    const std::string state = StateHome();
    return state.empty() ? besideModule : state + "/revaduzor/LOG";
}

}  // namespace platform
