/*
 * Makes links, FIFOs and unwritable sizes with POSIX calls, reporting failure through return
 * values or active().
 */
#include "TestPlatform.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <system_error>

namespace storagetest {

bool MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool DiskCanName(const std::string&) { return true; }

// The bytes FF and FE occur nowhere in valid UTF-8, yet a Linux file name may hold them.
std::filesystem::path NameTheServiceCannotExpress() { return std::string("\xFF\xFE.bin"); }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    // Beyond the limit write() fails with EFBIG instead of raising SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one stays, so the destructor can raise it again.
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!active_) return;
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back up before SIGXFSZ regains its default action, which would end the
    // process.
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
}

}  // namespace storagetest
