#include "LogFile.h"

#include <windows.h>

namespace kulog {

namespace {

// name inside folder. CharNextA steps over whole characters, so a trail byte 0x5C is not
// taken for a separator.
std::string PathOf(const std::string& folder, const std::string& name) {
    bool endsInSeparator = false;
    for (const char* at = folder.c_str(); *at != '\0'; at = CharNextA(at)) {
        endsInSeparator = *at == '\\' || *at == '/';
    }
    std::string path = folder;
    if (!path.empty() && !endsInSeparator) {
        path += '\\';
    }
    return path + name;
}

}  // namespace

// Through the ANSI functions: std::filesystem under mingw widens each byte on its own, which
// breaks every double-byte character.
std::FILE* OpenLogFile(const std::string& folder, const std::string& name, bool append) {
    // Each parent, then the folder itself. CharNextA steps over whole characters, so a trail
    // byte 0x5C is not taken for a separator. Failures show as a file that can't be opened.
    const char* start = folder.c_str();
    for (const char* at = start; *at != '\0'; at = CharNextA(at)) {
        if ((*at == '\\' || *at == '/') && at != start) {
            CreateDirectoryA(std::string(start, at).c_str(), nullptr);
        }
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return std::fopen(PathOf(folder, name).c_str(), append ? "a" : "w");
}

bool KeepAsPrevious(const std::string& folder, const std::string& name) {
    const std::string path = PathOf(folder, name);
    return MoveFileExA(path.c_str(), (path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace kulog
