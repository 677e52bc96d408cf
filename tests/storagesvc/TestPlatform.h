// What the storage tests need from the platform beyond std::filesystem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace storagetest {

// Makes a symbolic link; false where the platform (or its rights) does not allow one.
bool MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

// Makes a FIFO (named pipe) in the tree; false where the platform has none.
bool MakeFifo(const std::filesystem::path& path);

// Whether a file name (UTF-8) has a form on this platform's disk: always on Linux, where names
// are UTF-8 bytes; on Windows, when the ANSI code page of the process holds every character.
bool DiskCanName(const std::string& utf8);

// A file name that the platform's disk holds but the service can't express (bytes that are no
// UTF-8 on Linux, characters outside the ANSI code page on Windows); empty where there is none.
std::filesystem::path NameTheServiceCannotExpress();

// While it lives, writing a file beyond the limit fails (an I/O fault for the service to meet);
// not active where the platform can't do that.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    std::uint64_t previous_ = 0;
};

}  // namespace storagetest
