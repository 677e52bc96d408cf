#include <dlfcn.h>

#include "LibraryLoader.h"

namespace moduletest {

LoadedLibrary LoadLibraryFile(const std::string& path, std::string& error) {
    LoadedLibrary library;
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        error = dlerror();
        return library;
    }
    // The exports by their qualified names, as the linker spells them.
    library.getSvc = reinterpret_cast<reVaduzor::IYmStorage* (*)()>(
        dlsym(library.handle, "_ZN9reVaduzor15reVaduzorGetSvcEv"));
    library.svcFini =
        reinterpret_cast<void (*)()>(dlsym(library.handle, "_ZN9reVaduzor16reVaduzorSvcFiniEv"));
    if (!library.getSvc || !library.svcFini) {
        error = "an export is missing";
    }
    return library;
}

void UnloadLibrary(LoadedLibrary& library) {
    if (library.handle) {
        dlclose(library.handle);
    }
    library = LoadedLibrary{};
}

}  // namespace moduletest
