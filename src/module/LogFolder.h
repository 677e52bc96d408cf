#pragma once

#include <string>

namespace reVaduzor {

// The folder "LOG" beside the module file at modulePath. The last directory separator is found
// character by character in the host's multibyte code page. A path without a directory part
// gives "LOG", relative to the working directory.
std::string LogFolderFor(const std::string& modulePath);

}  // namespace reVaduzor
