#include "PeakMemory.h"

#include <sys/resource.h>

namespace cmdsvctest {

std::size_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

}  // namespace cmdsvctest
