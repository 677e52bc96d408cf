#include "MachineMemory.h"

#include <windows.h>

namespace revaduzor_cli::platform {

std::uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return status.ullTotalPhys;
}

}  // namespace revaduzor_cli::platform
