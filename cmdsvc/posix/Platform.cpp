#include "Platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace wycmdsvc::platform {

namespace {
// An address inside this module, for the loader to name it.
const char kMarker = 0;
}  // namespace

const char kDirSeparator = '/';

std::string ModuleFile() {
    Dl_info info{};
    if (dladdr(&kMarker, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return std::string();
    }
    char resolved[PATH_MAX];
    // Follows symbolic links to the real file; when that fails, the loader's own name is used as
    // it stands.
    return realpath(info.dli_fname, resolved) ? std::string(resolved)
                                              : std::string(info.dli_fname);
}

// Without the closing slash: "/opt/a/b.so" gives "/opt/a", and a bare "b.so" gives an empty
// string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string UserDataFolder(const EnvLookup& env) {
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    const std::optional<std::string> xdg = env("XDG_DATA_HOME");
    if (xdg && !xdg->empty() && (*xdg)[0] == '/') {
        return *xdg + "/revaduzor";
    }
    // The fallback: HOME=/home/u gives /home/u/.local/share/revaduzor.
    const std::optional<std::string> home = env("HOME");
    if (home && !home->empty()) {
        return *home + "/.local/share/revaduzor";
    }
    return std::string();
}

std::string CurrentFolder() {
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}

void PinThisModule() {
    Dl_info info{};
    if (dladdr(&kMarker, &info) != 0 && info.dli_fname) {
        // A reference of its own that is never dropped, on a module that dlclose leaves mapped.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// exit() destroys static objects on the calling thread while every other thread goes on.
bool ThreadsRunDuringExitTeardown() { return true; }

}  // namespace wycmdsvc::platform
