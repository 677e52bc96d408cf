#include "ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace platform {

const char kDirSeparator = '/';

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return std::string();
    }
    // The loader reports the name it was asked for, which may be relative.
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved)
                                              : std::string(info.dli_fname);
}

}  // namespace platform
