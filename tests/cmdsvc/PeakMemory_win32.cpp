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

}  // namespace cmdsvctest
