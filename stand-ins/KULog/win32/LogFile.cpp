#include "LogFile.h"

#include <windows.h>

namespace kulog {

// Through the ANSI functions: std::filesystem under mingw widens each byte on its own, which
// breaks every double-byte character.
std::FILE* OpenLogFile(const std::string& folder, const std::string& name, bool append) {
    // Each parent, then the folder itself. CharNextA steps over whole characters, so a trail
    // byte 0x5C is not taken for a separator. Failures show as a file that can't be opened.
    const char* start = folder.c_str();
    bool endsInSeparator = false;
    for (const char* at = start; *at != '\0'; at = CharNextA(at)) {
        endsInSeparator = *at == '\\' || *at == '/';
        if (endsInSeparator && at != start) {
            CreateDirectoryA(std::string(start, at).c_str(), nullptr);
        }
    }
    CreateDirectoryA(folder.c_str(), nullptr);

    std::string path = folder;
    if (!path.empty() && !endsInSeparator) {
        path += '\\';
    }
    path += name;
    return std::fopen(path.c_str(), append ? "a" : "w");
}

}  // namespace kulog
