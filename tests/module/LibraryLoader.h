// Loads the library the way a host that does not link it does, and finds its two exports.
#pragma once

#include <string>

#include "reVaduzor/IYmStorage.h"

namespace moduletest {

struct LoadedLibrary {
    void* handle = nullptr;
    reVaduzor::IYmStorage* (*getSvc)() = nullptr;
    void (*svcFini)() = nullptr;
};

// Null members when it can't be loaded or lacks an export; why in error.
LoadedLibrary LoadLibraryFile(const std::string& path, std::string& error);
void UnloadLibrary(LoadedLibrary& library);

}  // namespace moduletest
