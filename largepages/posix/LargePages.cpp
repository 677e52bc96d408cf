#include "largepages/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace largepages {

void AdviseLargeBlock(void* block, std::size_t size) {
    // Only whole huge pages inside the block: advice for a range takes page-aligned bounds.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
    }
}

}  // namespace largepages
