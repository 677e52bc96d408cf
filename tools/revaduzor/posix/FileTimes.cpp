#include "FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace revaduzor_cli::platform {

bool SetModifiedTime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace revaduzor_cli::platform
