#include <windows.h>

#include "LibraryLoader.h"

namespace moduletest {

LoadedLibrary LoadLibraryFile(const std::string& path, std::string& error) {
    LoadedLibrary library;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error = "LoadLibrary failed: " + std::to_string(GetLastError());
        return library;
    }
    library.handle = module;
    // By ordinal, as the module definition file fixes them.
    library.getSvc = reinterpret_cast<reVaduzor::IYmStorage* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    library.svcFini = reinterpret_cast<void (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
    if (!library.getSvc || !library.svcFini) {
        error = "an export is missing";
    }
    return library;
}

void UnloadLibrary(LoadedLibrary& library) {
    if (library.handle) {
        FreeLibrary(static_cast<HMODULE>(library.handle));
    }
    library = LoadedLibrary{};
}

}  // namespace moduletest
