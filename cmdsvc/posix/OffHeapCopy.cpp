// An anonymous memory file (memfd), written with write(2) and mapped read-only: its pages are
// the kernel's rather than the process's heap, and count as the process's only as the route
// reads them, by when the host's own frame of the request is usually gone. (A file on a disk
// measured faster when the kernel found free large pages for its cache at once, but ten times
// slower, half a second for 256 MiB, whenever it had to compact memory for them first.)
#include "OffHeapCopy.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

namespace wycmdsvc::platform {

namespace {

bool WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const unsigned char* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length) {
    const int fd = memfd_create("revaduzor-request", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    void* mapped = MAP_FAILED;
    if (WriteAll(fd, bytes, length)) {
        mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);  // the mapping keeps the file
    return mapped == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(mapped);
}

void FreeOffHeapCopy(const unsigned char* copy, std::size_t length) {
    munmap(const_cast<unsigned char*>(copy), length);
}

}  // namespace wycmdsvc::platform
