// Page advice for a large block of fresh memory that is about to be filled from start to end,
// shared by the library and the tool. One implementation file per platform. Safe from any
// thread.
#pragma once

#include <cstddef>

namespace largepages {

// On Linux asks for transparent huge pages for the whole 2 MiB pages inside the block, so that
// its first touch faults a few pages rather than one per 4 KiB, but only where the kernel
// then never compacts memory on the fault (DefragMode.h); nothing where the platform has no
// such advice.
void AdviseLargeBlock(void* block, std::size_t size);

}  // namespace largepages
