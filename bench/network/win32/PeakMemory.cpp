// The peak working set; under Wine it is the Unix process's high-water mark, Wine's own
// modules and heap included.
#include "PeakMemory.h"

#include <windows.h>
#include <psapi.h>

namespace netbench {

long long PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return static_cast<long long>(counters.PeakWorkingSetSize);
}

}  // namespace netbench
