// An unlinked temporary file on disk (in $TMPDIR, else /var/tmp), written with write(2) and
// mapped read-only: the copy is page cache, which the kernel may write back and drop, not
// memory of the process; its pages count as the process's only as the route reads them, by
// when the host's own frame of the request is usually gone. The way a server spools a large
// request body to a file.
#include "OffHeapCopy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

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

// A file with no name, gone when its last descriptor and mapping are.
int UnnamedTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || *folder == '\0') {
        folder = "/var/tmp";
    }
    return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace

const unsigned char* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length) {
    const int fd = UnnamedTemporaryFile();
    if (fd < 0) {
        return nullptr;
    }
    void* mapped = MAP_FAILED;
    // In writes of kPiece: the file system caches a larger write in larger pages, which the
    // kernel may first have to compact memory for (a write of 256 MiB at once then took up to
    // ten times as long); pieces of this size measured as fast as the best of those, every
    // time, and twice as fast as an anonymous memory file.
    constexpr std::size_t kPiece = 256 * 1024;
    bool written = true;
    for (std::size_t at = 0; written && at < length; at += kPiece) {
        written = WriteAll(fd, bytes + at, length - at < kPiece ? length - at : kPiece);
    }
    if (written) {
        mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);  // the mapping keeps the file
    return mapped == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(mapped);
}

void FreeOffHeapCopy(const unsigned char* copy, std::size_t length) {
    munmap(const_cast<unsigned char*>(copy), length);
}

}  // namespace wycmdsvc::platform
