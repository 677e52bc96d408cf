// Small blocks live on the C heap; from kVirtualFrom on, a block is a region of address space
// reserved well ahead of its size, of which only what it holds is committed. Either kind begins
// with a header that says which it is.
#include "PayloadMemory.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr std::size_t kVirtualFrom = 1024 * 1024;
// A new region reserves this many times its size, so that a reply of unknown length moves
// rarely as it grows; at most kReserveAtMost, since the host shares a 32-bit address space with
// every payload in flight. A reservation that fails falls back to the size itself.
constexpr std::size_t kReserveAhead = 4;
constexpr std::size_t kReserveAtMost = 512u * 1024 * 1024;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kGranularity = 64 * 1024;

enum class Kind : std::size_t { heap, region };

// Four words, so that the bytes after it keep the alignment of the block.
struct Header {
    Kind kind;
    std::size_t reserved;   // a region's bytes of address space, header included
    std::size_t committed;  // a region's committed bytes, header included
    std::size_t unused;
};

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* BlockOf(Header* header) { return header + 1; }

std::size_t RoundUp(std::size_t size, std::size_t unit) {
    return size > std::numeric_limits<std::size_t>::max() - unit ? 0
                                                                   : (size + unit - 1) / unit * unit;
}

void Release(Header* header) {
    if (header->kind == Kind::heap) {
        std::free(header);
    } else {
        VirtualFree(header, 0, MEM_RELEASE);
    }
}

Header* NewRegion(std::size_t total) {
    const std::size_t ahead =
        total < kReserveAtMost / kReserveAhead ? total * kReserveAhead : kReserveAtMost;
    const std::size_t sizes[] = {RoundUp(ahead > total ? ahead : total, kGranularity),
                                 RoundUp(total, kGranularity)};
    for (const std::size_t reserve : sizes) {
        if (reserve == 0) {
            continue;
        }
        void* base = VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE);
        if (base == nullptr) {
            continue;
        }
        const std::size_t commit = RoundUp(total, kPage);
        if (VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            VirtualFree(base, 0, MEM_RELEASE);
            return nullptr;
        }
        auto* header = static_cast<Header*>(base);
        header->kind = Kind::region;
        header->reserved = reserve;
        header->committed = commit;
        return header;
    }
    return nullptr;
}

// Commits or decommits the region's tail so that it holds total bytes; false when memory for
// the commit runs out, with the region as it was.
bool Recommit(Header* header, std::size_t total) {
    const std::size_t commit = RoundUp(total, kPage);
    char* base = reinterpret_cast<char*>(header);
    if (commit > header->committed) {
        if (VirtualAlloc(base + header->committed, commit - header->committed, MEM_COMMIT,
                         PAGE_READWRITE) == nullptr) {
            return false;
        }
    } else if (commit < header->committed) {
        VirtualFree(base + commit, header->committed - commit, MEM_DECOMMIT);
    }
    header->committed = commit;
    return true;
}

}  // namespace

void* ResizePayloadBlock(void* block, std::size_t used, std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(Header)) {
        return nullptr;
    }
    const std::size_t total = sizeof(Header) + capacity;
    Header* header = block ? HeaderOf(block) : nullptr;
    if (header && header->kind == Kind::region && total <= header->reserved) {
        return Recommit(header, total) ? block : nullptr;
    }
    if (total < kVirtualFrom && (!header || header->kind == Kind::heap)) {
        auto* resized = static_cast<Header*>(std::realloc(header, total));
        if (resized == nullptr) {
            return nullptr;
        }
        resized->kind = Kind::heap;
        return BlockOf(resized);
    }
    Header* region = NewRegion(total);
    if (region == nullptr) {
        return nullptr;
    }
    if (header) {
        std::memcpy(BlockOf(region), block, used < capacity ? used : capacity);
        Release(header);
    }
    return BlockOf(region);
}

void FreePayloadBlock(void* block) noexcept {
    if (block) {
        Release(HeaderOf(block));
    }
}

}  // namespace host
