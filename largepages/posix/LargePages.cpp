#include "largepages/LargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "largepages/DefragMode.h"

namespace largepages {

namespace {

// Read once: the setting is the administrator's, and a process lives within one.
bool AdviceIsCheap() {
    static const bool cheap = [] {
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/defrag");
        std::string setting;
        std::getline(file, setting);
        return FaultsWithoutCompaction(setting);
    }();
    return cheap;
}

}  // namespace

void AdviseLargeBlock(void* block, std::size_t size) {
    if (!AdviceIsCheap()) {
        return;
    }
    // Only whole huge pages inside the block: advice for a range takes page-aligned bounds.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
    }
}

}  // namespace largepages
