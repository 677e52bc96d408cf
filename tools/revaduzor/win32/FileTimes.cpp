#include "FileTimes.h"

#include <windows.h>

namespace revaduzor_cli::platform {

bool SetModifiedTime(const std::string& path, std::int64_t seconds) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return set;
}

}  // namespace revaduzor_cli::platform
