#include "HeldFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace revaduzor_cli::platform {

namespace {

class LeasedMapping final : public HeldFile {
public:
    LeasedMapping(int fd, void* mapped, std::size_t size) : fd_(fd), mapped_(mapped), size_(size) {}
    ~LeasedMapping() override {
        munmap(mapped_, size_);
        fcntl(fd_, F_SETLEASE, F_UNLCK);
        close(fd_);  // the lease goes with it, too
    }
    const unsigned char* data() const override { return static_cast<const unsigned char*>(mapped_); }

private:
    const int fd_;
    void* const mapped_;
    const std::size_t size_;
};

}  // namespace

std::unique_ptr<HeldFile> HoldForReading(std::FILE* file, std::uint64_t size) {
    // A descriptor of its own: the lease lives as long as it, whenever the stream is closed.
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    void* mapped = MAP_FAILED;
    // A writer's open breaks the lease: its notice comes as SIGURG, which is ignored unless
    // handled, rather than SIGIO, which would end the tool; the writer then waits for the view
    // to go. The size is checked once the lease holds, so that the mapping is the whole file.
    // Not populated: the library's copy of a large file runs on several threads, which fault
    // the cached pages in as they read them, faster than one populating call before it.
    if (fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 &&
        fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size) {
        mapped = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
        return nullptr;
    }
    return std::make_unique<LeasedMapping>(fd, mapped, static_cast<std::size_t>(size));
}

}  // namespace revaduzor_cli::platform
