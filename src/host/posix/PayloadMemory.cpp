// Small blocks live on the C heap; from kMappedFrom on, a block is a mapping of its own, which
// mremap grows without copying whatever state the heap is in (glibc would serve a large block
// from its heap, and copy it on growth, once its mmap threshold has risen). Large mappings ask
// for transparent huge pages, so that touching them first is cheap. Either kind begins with a
// header that says which it is.
#include "PayloadMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr std::size_t kMappedFrom = 1024 * 1024;
constexpr std::size_t kPage = 4096;

enum class Kind : std::size_t { heap, mapping };

// Four words, so that the bytes after it keep the alignment of the block.
struct Header {
    Kind kind;
    std::size_t mapped;  // a mapping's bytes, header included
    std::size_t unused[2];
};

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* BlockOf(Header* header) { return header + 1; }

std::size_t RoundUp(std::size_t size) {
    return size > std::numeric_limits<std::size_t>::max() - kPage ? 0
                                                                   : (size + kPage - 1) / kPage * kPage;
}

void AskForHugePages(Header* header) {
    madvise(header, header->mapped, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
}

Header* NewMapping(std::size_t total) {
    const std::size_t size = RoundUp(total);
    if (size == 0) {
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    auto* header = static_cast<Header*>(base);
    header->kind = Kind::mapping;
    header->mapped = size;
    AskForHugePages(header);
    return header;
}

Header* Remap(Header* header, std::size_t total) {
    const std::size_t size = RoundUp(total);
    if (size == 0) {
        return nullptr;
    }
    void* base = mremap(header, header->mapped, size, MREMAP_MAYMOVE);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    auto* moved = static_cast<Header*>(base);
    moved->mapped = size;
    AskForHugePages(moved);
    return moved;
}

void Release(Header* header) {
    if (header->kind == Kind::heap) {
        std::free(header);
    } else {
        munmap(header, header->mapped);
    }
}

}  // namespace

void* ResizePayloadBlock(void* block, std::size_t used, std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(Header)) {
        return nullptr;
    }
    const std::size_t total = sizeof(Header) + capacity;
    Header* header = block ? HeaderOf(block) : nullptr;
    if (header && header->kind == Kind::mapping) {
        Header* moved = Remap(header, total);
        return moved ? BlockOf(moved) : nullptr;
    }
    if (total < kMappedFrom) {
        auto* resized = static_cast<Header*>(std::realloc(header, total));
        if (resized == nullptr) {
            return nullptr;
        }
        resized->kind = Kind::heap;
        return BlockOf(resized);
    }
    Header* mapping = NewMapping(total);
    if (mapping == nullptr) {
        return nullptr;
    }
    if (header) {
        std::memcpy(BlockOf(mapping), block, used < capacity ? used : capacity);
        Release(header);
    }
    return BlockOf(mapping);
}

void FreePayloadBlock(void* block) noexcept {
    if (block) {
        Release(HeaderOf(block));
    }
}

}  // namespace host
