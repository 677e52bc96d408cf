/*
 * Finds the module's own file, the user's data folder and the current folder, and pins the module;
 * a path that can't be had whole comes back as an empty string.
 */
#include "Platform.h"

#include <windows.h>

namespace wycmdsvc::platform {

namespace {
// An address inside this module, for the loader to name it.
const char kMarker = 0;
}  // namespace

const char kDirSeparator = '\\';

std::string ModuleFile() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            &kMarker, &module)) {
        return std::string();
    }
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
    // A name too long for the buffer is cut and MAX_PATH returned, so that length is refused too.
    if (length == 0 || length >= MAX_PATH) {
        return std::string();
    }
    return std::string(name, length);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string UserDataFolder(const EnvLookup& env) {
    const std::optional<std::string> local = env("LOCALAPPDATA");
    if (local && !local->empty()) {
        return *local + "\\revaduzor";
    }
    return std::string();
}

std::string CurrentFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    // When the buffer is too small the call returns the size it needs, not a count of characters
    // written.
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(folder, length);
}

void PinThisModule() {
    HMODULE module = nullptr;
    // Once pinned, the module stays loaded until the process ends, however often FreeLibrary is
    // called.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       &kMarker, &module);
}

// The other threads are ended before the DLLs hear of the process exiting.
bool ThreadsRunDuringExitTeardown() { return false; }

}  // namespace wycmdsvc::platform
