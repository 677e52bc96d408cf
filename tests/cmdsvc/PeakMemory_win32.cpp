/*
 * Measures this process's memory on Windows: the peak is the working set's high-water mark, the
 * present amount a sum over a walk of the address space.
 */
#include "PeakMemory.h"

#include <windows.h>
#include <psapi.h>

namespace cmdsvctest {

std::size_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return counters.PeakWorkingSetSize;
}

// The committed regions of the address space: Wine's process counters leave commit out.
std::size_t CommittedBytes() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
    auto* const end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    std::size_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        // Private memory only: mapped files and loaded images are left out, as is space merely
        // reserved.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            committed += region.RegionSize;
        }
        // Steps over the whole region, so each is counted once.
        at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return committed;
}

}  // namespace cmdsvctest
