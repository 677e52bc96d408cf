// A region is a mapping of its own, which mremap grows without copying whatever state the heap
// is in (glibc would serve a large block from its heap, and copy it on growth, once its mmap
// threshold has risen). It asks for transparent huge pages, so that touching it first is cheap.
#include "PayloadRegion.h"

#include <sys/mman.h>

#include <limits>

#include "largepages/LargePages.h"

namespace platform {
namespace region {

namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t size) {
    return size > std::numeric_limits<std::size_t>::max() - kPage
               ? 0
               : (size + kPage - 1) / kPage * kPage;
}

Extent* Mapped(void* base, std::size_t size) {
    if (base == MAP_FAILED) {
        return nullptr;
    }
    largepages::AdviseLargeBlock(base, size);  // advice only: a refusal changes nothing
    auto* extent = static_cast<Extent*>(base);
    extent->size = size;
    return extent;
}

}  // namespace

Extent* New(std::size_t total) {
    const std::size_t size = RoundUp(total);
    if (size == 0) {
        return nullptr;
    }
    return Mapped(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
                  size);
}

Extent* Resize(Extent* region, std::size_t total) {
    const std::size_t size = RoundUp(total);
    if (size == 0) {
        return nullptr;
    }
    return Mapped(mremap(region, region->size, size, MREMAP_MAYMOVE), size);
}

// An anonymous mapping's pages are memory only once touched.
Extent* Reserve(std::size_t total, std::size_t /*commit*/) { return New(total); }

void Release(Extent* region) noexcept { munmap(region, region->size); }

}  // namespace region
}  // namespace platform
