/*
 * Reads this process's memory from the kernel's own accounting: the peak from getrusage, the
 * present amount from /proc.
 */
#include "PeakMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace cmdsvctest {

std::size_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

std::size_t CommittedBytes() {
    unsigned long total = 0;
    unsigned long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return 0;
    }
    // The first two fields count pages, not bytes: 2500 resident pages of 4096 bytes make
    // 10240000. An unreadable file gives 0.
    const int read = std::fscanf(statm, "%lu %lu", &total, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<std::size_t>(resident) *
                           static_cast<std::size_t>(sysconf(_SC_PAGESIZE))
                     : 0;
}

}  // namespace cmdsvctest
