// A 64-bit process's address space does not run out: the ballast takes nothing, and use is
// read from the kernel's count.
#include "AddressSpace.h"

#include <unistd.h>

#include <fstream>

namespace librarytest {

bool AddressSpaceIsBounded() { return sizeof(void*) == 4; }

std::uint64_t UsedAddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

Ballast::Ballast(std::uint64_t) {}

Ballast::~Ballast() = default;

}  // namespace librarytest
