// Leaves the machine's free memory in small pieces, as on a host that has run for weeks: it
// faults in anonymous memory until few free blocks of 2 MiB (a huge page) are left, or until
// little memory is left available, then gives back fifteen pages of every sixteen and holds
// the rest until it goes. The kernel's compaction may mend some of that over time; the summary
// says what was there before and after. Linux only; it marks itself first in line for the
// OOM killer, so that a busy machine loses this process rather than another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fragment {

// Free memory by the buddy allocator's order, from /proc/buddyinfo, all zones.
struct FreeMemory {
    double mib = 0;          // all free memory
    double hugeBlocksMib = 0;  // in free blocks of 2 MiB or more
};
FreeMemory ReadFreeMemory();
// "free 1234 MiB, 56 MiB of it in blocks of 2 MiB or more".
std::string Describe(const FreeMemory& free);

class MemoryFragmenter {
public:
    // Stops taking memory once blocks of 2 MiB or more hold less than hugeBlocksLeftMib, or
    // when less than keepAvailableMib would be left available.
    MemoryFragmenter(double hugeBlocksLeftMib, double keepAvailableMib);
    ~MemoryFragmenter();
    MemoryFragmenter(const MemoryFragmenter&) = delete;
    MemoryFragmenter& operator=(const MemoryFragmenter&) = delete;

    double heldMib() const;

private:
    std::vector<unsigned char*> chunks_;
};

}  // namespace fragment
