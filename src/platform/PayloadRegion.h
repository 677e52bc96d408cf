// Large payload blocks: memory of their own, outside the C heap, one implementation per
// platform. PayloadMemory.cpp decides which blocks are regions and keeps the C heap's blocks.
#pragma once

#include <cstddef>

namespace platform {
namespace region {

// Blocks from this size on are regions.
constexpr std::size_t kFrom = 1024 * 1024;

// What a region knows of itself; it lies at the region's start.
struct Extent {
    std::size_t size;      // the bytes it may hold without moving, this header included
    std::size_t reserved;  // platform bookkeeping
};

// A region that holds at least total bytes (this header included), with its Extent filled in;
// null when memory or address space runs out.
Extent* New(std::size_t total);

// Makes region hold total bytes, in place or by moving its pages (never by copying them);
// the region, moved or not, or null when it can't, with the region as it was.
Extent* Resize(Extent* region, std::size_t total);

// A region whose address space holds total bytes (this header included) without moving, of
// which only the first commit bytes are memory yet (Extent::size says how many): it grows in
// place up to total. Where pages become memory only as they are touched, New(total).
Extent* Reserve(std::size_t total, std::size_t commit);

void Release(Extent* region) noexcept;

}  // namespace region
}  // namespace platform
