// What the command service needs from the platform; one implementation file per platform in
// posix/ and win32/, picked by the build. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "Settings.h"

namespace wycmdsvc::platform {

extern const char kDirSeparator;

// The full path of the module (library or program) that holds this code; empty if unknown.
std::string ModuleFile();

// The folder part of path, without its last separator; empty when path names no folder.
std::string FolderOf(const std::string& path);

// The embedded store's default folder: "revaduzor" in the user's data folder. Empty when the
// environment names no such folder.
std::string UserDataFolder(const EnvLookup& env);

// The folder relative paths are taken from; empty when unknown.
std::string CurrentFolder();

// Keeps this module loaded until the process ends, whatever unloads it: its threads run to the
// end of the process. Nothing when the platform can't.
void PinThisModule();

// True where the threads of the process run on while it exits and static objects are
// destroyed; false where they are gone by then.
bool ThreadsRunDuringExitTeardown();

}  // namespace wycmdsvc::platform
