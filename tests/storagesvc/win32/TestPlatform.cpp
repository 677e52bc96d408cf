#include "TestPlatform.h"

#include <windows.h>

#include <climits>
#include <system_error>

namespace storagetest {

// Links need a privilege (or developer mode) that test machines may not grant, and Wine makes
// a Unix link that Windows programs can't tell from its target; the cases that need a link
// are skipped then.
bool MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(target, error);
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return true;
    }
    if (folder) {
        RemoveDirectoryW(link.c_str());
    } else {
        DeleteFileW(link.c_str());
    }
    return false;
}

// Windows file systems hold no FIFOs.
bool MakeFifo(const std::filesystem::path&) { return false; }

bool DiskCanName(const std::string& utf8) {
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &wide[0], length);
    if (n <= 0) return utf8.empty();
    BOOL usedDefault = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr,
                               &usedDefault) > 0 &&
           !usedDefault;
}

std::filesystem::path NameTheServiceCannotExpress() {
    // ก, 中文, é: one of them lies outside any code page the tests run in.
    for (const char* name : {"\xE0\xB8\x81.bin", "\xE4\xB8\xAD\xE6\x96\x87.bin", "\xC3\xA9.bin"}) {
        if (!DiskCanName(name)) return std::filesystem::u8path(name);
    }
    return {};
}

// Windows has no per-process file size limit.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace storagetest
