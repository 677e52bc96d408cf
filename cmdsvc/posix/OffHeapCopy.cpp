// An unlinked temporary file on disk (in $TMPDIR, else /var/tmp), written with write(2) and
// mapped read-only when first read: the copy is page cache, which the kernel may write back
// and drop, not memory of the process; its pages count as the process's only as the route
// reads them, by when the host's own frame of the request is usually gone. The way a server
// spools a large request body to a file.
#include "OffHeapCopy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace wycmdsvc::platform {

struct OffHeapFile {
    int fd = -1;
    void* view = MAP_FAILED;
};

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

OffHeapFile* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length) {
    OffHeapFile* const copy = new (std::nothrow) OffHeapFile;
    if (!copy) {
        return nullptr;
    }
    copy->fd = UnnamedTemporaryFile();
    // In writes of kPiece: the file system caches a larger write in larger pages, which the
    // kernel may first have to compact memory for (a write of 256 MiB at once then took up to
    // ten times as long); pieces of this size measured as fast as the best of those, every
    // time, and twice as fast as an anonymous memory file.
    constexpr std::size_t kPiece = 256 * 1024;
    bool written = copy->fd >= 0;
    for (std::size_t at = 0; written && at < length; at += kPiece) {
        written = WriteAll(copy->fd, bytes + at, length - at < kPiece ? length - at : kPiece);
    }
    if (!written) {
        FreeOffHeapCopy(copy, length);
        return nullptr;
    }
    return copy;
}

const unsigned char* MapOffHeapCopy(OffHeapFile& copy, std::size_t length) {
    if (copy.view == MAP_FAILED) {
        copy.view = mmap(nullptr, length, PROT_READ, MAP_SHARED, copy.fd, 0);
    }
    return copy.view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(copy.view);
}

void FreeOffHeapCopy(OffHeapFile* copy, std::size_t length) {
    if (copy->view != MAP_FAILED) {
        munmap(copy->view, length);
    }
    if (copy->fd >= 0) {
        close(copy->fd);
    }
    delete copy;
}

}  // namespace wycmdsvc::platform
