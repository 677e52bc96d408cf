#pragma once

#include <string>

namespace platform {

// The directory separator of the platform's file paths.
extern const char kDirSeparator;

// The full path of the module (library or executable) that contains address; empty when the
// platform cannot tell.
std::string ModuleFileOf(const void* address);

}  // namespace platform
