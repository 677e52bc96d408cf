#include "Platform.h"

// GetFinalPathNameByHandleA
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace revaduzor_cli::platform {

namespace {

// Windows runs the console handler on a thread of its own, so the flag is atomic.
std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    interrupted.store(true);
    // TRUE keeps the default handler from ending the process on Ctrl-C or Ctrl-Break; the work has
    // to poll Interrupted() and stop itself.
    return TRUE;
}

}  // namespace

bool StderrIsTerminal() {
    DWORD mode = 0;
    // The call succeeds only for a console, so redirection to a file or a pipe gives false; the
    // mode itself is not used.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// In text mode the runtime would write each \n as \r\n and take a 0x1a byte on input for the end,
// which would damage file contents. Call it before anything is read or written.
void UseBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void SetEnv(const std::string& name, const std::string& value) {
    // An empty value removes the variable here, so EnvIsSet then says false, unlike after setenv
    // on POSIX.
    _putenv_s(name.c_str(), value.c_str());
}

std::optional<std::string> Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Empty counts as unset, as on POSIX.
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::string(value);
}

bool EnvIsSet(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

std::string CurrentFolder() {
    std::vector<char> name(MAX_PATH + 1);
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(name.size()), name.data());
    // When the buffer is too small, the call returns the size it needs, not a failure, so a length
    // beyond the buffer also gives the empty string.
    return length > 0 && length < name.size() ? std::string(name.data(), length) : std::string();
}

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return interrupted.load(); }

std::string LoginName() { return Env("USERNAME").value_or(std::string()); }

// A file's access is governed by its ACL here, which a key file inherits from the user's
// folder.
std::optional<unsigned> OpenToOthers(const std::string&) { return std::nullopt; }

std::string LastErrorText() {
    // The C library's calls set both; the system's text is the more precise.
    const DWORD error = GetLastError();
    const int cError = errno;
    if (error != 0) {
        char text[512];
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                              text[length - 1] == ' ' || text[length - 1] == '.')) {
            --length;
        }
        if (length > 0) {
            return std::string(text, length);
        }
        return "system error " + std::to_string(error);
    }
    return cError == 0 ? std::string() : std::strerror(cError);
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume; the call fails, and
    // from stays.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace {

// The file an open handle reads, its links followed; empty when unknown.
std::string FinalPath(HANDLE handle) {
    std::vector<char> name(MAX_PATH);
    for (;;) {
        // On success the length leaves out the terminating zero and is below the buffer's size;
        // otherwise it is the size needed, and the loop tries again with more room.
        const DWORD length = GetFinalPathNameByHandleA(handle, name.data(),
                                                       static_cast<DWORD>(name.size()), 0);
        if (length == 0) {
            return std::string();
        }
        if (length < name.size()) {
            std::string path(name.data(), length);
            if (path.compare(0, 4, "\\\\?\\") == 0) {
                path.erase(0, 4);
            }
            return path;
        }
        name.resize(length + 1);
    }
}

}  // namespace

// The last flag, for adding to a stream, stays false on each way out.
WriteTarget ResolveWriteTarget(const std::string& path) {
    // Opening a pipe's name would connect to it, so a device name is never opened here.
    if (path.compare(0, 4, "\\\\.\\") == 0) {
        return {path, true, false};
    }
    // Asking for no access and sharing everything lets the file be examined while others use it.
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // What cannot be opened, a missing file above all, keeps its name as given.
        return {path, false, false};
    }
    // The attributes are those of the name itself, while the handle has followed any link;
    // comparing the two is how a link is noticed.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool special = GetFileType(handle) != FILE_TYPE_DISK ||
                         (attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    WriteTarget target{path, special, false};
    // Only a link is resolved, so that replacing changes the file it leads to and not the link. If
    // the final path is unknown, the given one stays.
    if (!special && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const std::string final = FinalPath(handle);
        if (!final.empty()) {
            target.path = final;
        }
    }
    CloseHandle(handle);
    return target;
}

std::FILE* CreateBeside(const std::string& path, std::string& name) {
    // Lives across calls, so two files made within one clock tick still get different names.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        // At most 16 characters of text, three numbers of eight hex digits and two dashes: 42 and
        // the zero, well within 64.
        std::snprintf(suffix, sizeof suffix, ".revaduzor-part-%lx-%lx-%x",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), counter++);
        const std::string candidate = path + suffix;
        // CREATE_NEW fails if the name exists, so no file is ever overwritten; the share mode of 0
        // keeps others from opening it until it is closed.
        const HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Only a taken name is worth another try; a missing folder or a refusal would meet the
            // next name too.
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (!file) {
            // Ownership passes from the handle to the descriptor and then to the stream, so just
            // the last owner is closed. That comes before the deletion, which the unshared open
            // handle would block.
            if (fd < 0) {
                CloseHandle(handle);
            } else {
                _close(fd);
            }
            DeleteFileA(candidate.c_str());
            return nullptr;
        }
        name = candidate;
        return file;
    }
    return nullptr;
}

// The heap gives no advice on its pages.

std::optional<std::uint64_t> RegularFileSize(std::FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size{};
    // Pipes and consoles have no size to give and yield nullopt.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

// FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
std::int64_t NsSince1970(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

}  // namespace

std::optional<FileStamp> StampOf(std::FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.bytes = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modifiedNs = NsSince1970(info.ftLastWriteTime);
    return stamp;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modifiedNs = NsSince1970(data.ftLastWriteTime);
    return stamp;
}

char DirSeparator() { return '\\'; }

bool NameFitsHere(const std::string& name) {
    return name.find_first_of("/\\:") == std::string::npos;
}

std::optional<std::vector<LocalEntry>> ListLocalFolder(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has no . or .. entry, so the search finds nothing there; that
        // is an empty folder and not an error.
        if (GetLastError() == ERROR_FILE_NOT_FOUND && IsLocalFolder(folder)) {
            return std::vector<LocalEntry>();
        }
        return std::nullopt;
    }
    std::vector<LocalEntry> entries;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        LocalEntry entry;
        entry.name = name;
        const DWORD attributes = found.dwFileAttributes;
        // A junction or a link to a folder keeps the kind LocalEntry starts with, so a walk by
        // kind does not follow it and cannot go round in circles.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                entry.kind = LocalEntry::Kind::folder;
            }
        } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
            entry.kind = LocalEntry::Kind::file;
        }
        entry.bytes = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
            found.ftLastWriteTime.dwLowDateTime;
        // Gives whole seconds since 1970, as on POSIX: 116444736000000000 ticks are 11644473600 s,
        // which yields 0.
        entry.modified = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
        entries.push_back(std::move(entry));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

bool IsLocalFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeLocalFolder(const std::string& folder) {
    if (CreateDirectoryA(folder.c_str(), nullptr) != 0) {
        return true;
    }
    const DWORD error = GetLastError();  // kept for LastErrorText, past the look that follows
    if (IsLocalFolder(folder)) {
        return true;
    }
    SetLastError(error);
    return false;
}

// Bytes stand for columns: in the double-byte East Asian code pages a two-byte character is also
// two columns wide.
std::size_t DisplayWidth(const std::string& text) { return text.size(); }

// The conversions here use CP_ACP, which setlocale does not change.
void UseUserLocale() {}

std::size_t PrintableLength(const std::string& text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A lead byte at the very end has no partner, so it is tried alone and the conversion refuses
    // it.
    const int length = IsDBCSLeadByteEx(CP_ACP, byte) && at + 1 < text.size() ? 2 : 1;
    wchar_t wide[2];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at, length, wide, 2) !=
        1) {
        return 0;
    }
    // Control characters give 0, like invalid bytes, so a caller can treat both alike.
    return wide[0] < 0x20 || (wide[0] >= 0x7f && wide[0] < 0xa0)
               ? 0
               : static_cast<std::size_t>(length);
}

std::string ToUtf8(const std::string& text) {
    // A length of 0 is an error to MultiByteToWideChar, so empty text is answered before it.
    if (text.empty()) {
        return text;
    }
    // Without MB_ERR_INVALID_CHARS a byte that starts no character becomes U+FFFD.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) {
        return std::string();
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    // Each conversion runs twice, first without a buffer to learn the length. As the input length
    // is given, no terminating zero is counted or written.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &out[0], length, nullptr, nullptr);
    return out;
}

std::optional<std::string> ToRequestEncoding(const std::string& text,
                                             const std::string& encoding) {
    // Code page 936 is simplified Chinese, 950 traditional Chinese (Big5); any encoding other than
    // gb2312 is taken as the latter.
    const UINT target = encoding == "gb2312" ? 936 : 950;
    // Text already in the target code page goes out byte for byte, without a check.
    if (text.empty() || GetACP() == target) {
        return text;
    }
    // Unlike in ToUtf8, an invalid byte fails the call, so the name is refused instead of altered.
    const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                        wideLength);
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS forbids look-alike letters, and lossy is set when a character has no
    // equivalent. Measuring already reveals this, so the second call does not ask again.
    const int length = WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &out[0], length,
                        nullptr, nullptr);
    return out;
}

}  // namespace revaduzor_cli::platform
