// Small blocks live on the C heap; from region::kFrom on, a block is a region of its own. Either
// kind begins with a header that says which it is.
#include "PayloadMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "PayloadRegion.h"

namespace platform {

namespace {

enum class Kind : std::size_t { heap, region };

// Four words, so that the bytes after it keep the alignment of the block. A region's header
// is its Extent, followed by the kind.
struct Header {
    region::Extent extent;  // a region's; unused on the heap
    Kind kind;
    std::size_t unused;
};

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* BlockOf(Header* header) { return header + 1; }

Header* AsRegion(region::Extent* extent) {
    if (extent == nullptr) {
        return nullptr;
    }
    auto* header = reinterpret_cast<Header*>(extent);
    header->kind = Kind::region;
    return header;
}

void Release(Header* header) {
    if (header->kind == Kind::heap) {
        std::free(header);
    } else {
        region::Release(&header->extent);
    }
}

}  // namespace

void* ResizePayloadBlock(void* block, std::size_t used, std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(Header)) {
        return nullptr;
    }
    const std::size_t total = sizeof(Header) + capacity;
    Header* header = block ? HeaderOf(block) : nullptr;
    if (header && header->kind == Kind::region) {
        if (Header* resized = AsRegion(region::Resize(&header->extent, total))) {
            return BlockOf(resized);
        }
    } else if (total < region::kFrom) {
        auto* resized = static_cast<Header*>(std::realloc(header, total));
        if (resized == nullptr) {
            return nullptr;
        }
        resized->kind = Kind::heap;
        return BlockOf(resized);
    }
    // A heap block grown past region::kFrom, or a region that can't grow where it is.
    Header* moved = AsRegion(region::New(total));
    if (moved == nullptr) {
        return nullptr;
    }
    if (header) {
        std::memcpy(BlockOf(moved), block, used < capacity ? used : capacity);
        Release(header);
    }
    return BlockOf(moved);
}

void* ReservePayloadBlock(void* block, std::size_t used, std::size_t capacity,
                          std::size_t& writable) {
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(Header)) {
        return nullptr;
    }
    const std::size_t total = sizeof(Header) + capacity;
    if (total < region::kFrom) {
        void* resized = ResizePayloadBlock(block, used, capacity);
        if (resized) {
            writable = capacity;
        }
        return resized;
    }
    Header* header = block ? HeaderOf(block) : nullptr;
    if (used > capacity) {
        used = capacity;
    }
    Header* moved = AsRegion(region::Reserve(total, sizeof(Header) + used));
    if (moved == nullptr) {
        return nullptr;
    }
    if (header) {
        std::memcpy(BlockOf(moved), block, used);
        Release(header);
    }
    const std::size_t committed = moved->extent.size - sizeof(Header);
    writable = committed < capacity ? committed : capacity;
    return BlockOf(moved);
}

void FreePayloadBlock(void* block) noexcept {
    if (block) {
        Release(HeaderOf(block));
    }
}

}  // namespace platform
