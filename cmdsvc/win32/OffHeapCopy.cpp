// A temporary file that deletes itself when closed, written with WriteFile and read through a
// read-only view of a mapping of it, made when first read: the copy is the file cache, not
// memory of the process, and takes address space only while the route reads it, by when the
// host's frame of the request is gone (in a 32-bit process the view's room is what runs out).
#include "OffHeapCopy.h"

#include <windows.h>

#include <new>

namespace wycmdsvc::platform {

struct OffHeapFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const unsigned char* view = nullptr;
};

namespace {

// In the user's temporary folder, under a name of its own; gone with its last handle.
HANDLE TemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return INVALID_HANDLE_VALUE;
    }
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder, L"wyc", 0, name) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
    }
    return file;
}

bool WriteAll(HANDLE file, const unsigned char* bytes, std::size_t length) {
    // Pieces of 1 MiB: one WriteFile call takes at most a DWORD, and no piece needs more.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    while (length > 0) {
        const DWORD take = static_cast<DWORD>(length < kPiece ? length : kPiece);
        DWORD written = 0;
        if (!WriteFile(file, bytes, take, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

}  // namespace

OffHeapFile* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length) {
    OffHeapFile* const copy = new (std::nothrow) OffHeapFile;
    if (!copy) {
        return nullptr;
    }
    copy->file = TemporaryFile();
    if (copy->file != INVALID_HANDLE_VALUE && WriteAll(copy->file, bytes, length)) {
        const unsigned long long size = length;
        copy->mapping = CreateFileMappingW(copy->file, nullptr, PAGE_READONLY,
                                           static_cast<DWORD>(size >> 32),
                                           static_cast<DWORD>(size & 0xffffffffu), nullptr);
    }
    if (!copy->mapping) {
        FreeOffHeapCopy(copy, length);
        return nullptr;
    }
    return copy;
}

const unsigned char* MapOffHeapCopy(OffHeapFile& copy, std::size_t length) {
    if (!copy.view) {
        copy.view = static_cast<const unsigned char*>(
            MapViewOfFile(copy.mapping, FILE_MAP_READ, 0, 0, length));
    }
    return copy.view;
}

void FreeOffHeapCopy(OffHeapFile* copy, std::size_t) {
    if (copy->view) {
        UnmapViewOfFile(copy->view);
    }
    if (copy->mapping) {
        CloseHandle(copy->mapping);
    }
    if (copy->file != INVALID_HANDLE_VALUE) {
        CloseHandle(copy->file);
    }
    delete copy;
}

}  // namespace wycmdsvc::platform
