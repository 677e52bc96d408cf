// The heap copies a growing block into pages that then fault in anew, so a region is address
// space reserved ahead of its size, of which only what it holds is committed: it grows in place
// until the reservation is full.
#include "PayloadRegion.h"

#include <windows.h>

#include <limits>

namespace platform {
namespace region {

namespace {

// A new region reserves this many times its size, so that a reply of unknown length moves
// rarely as it grows; at most kReserveAtMost, since the host shares a 32-bit address space with
// every payload in flight. A reservation that fails falls back to the size itself.
constexpr std::size_t kReserveAhead = 4;
constexpr std::size_t kReserveAtMost = 512u * 1024 * 1024;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kGranularity = 64 * 1024;

std::size_t RoundUp(std::size_t size, std::size_t unit) {
    return size > std::numeric_limits<std::size_t>::max() - unit ? 0
                                                                   : (size + unit - 1) / unit * unit;
}

}  // namespace

namespace {

// Reserves the first of sizes that can be had and commits its first commit bytes.
Extent* ReserveOneOf(const std::size_t (&sizes)[2], std::size_t total) {
    const std::size_t commit = RoundUp(total, kPage);
    for (const std::size_t reserve : sizes) {
        if (reserve == 0 || commit == 0) {
            continue;
        }
        void* base = VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE);
        if (base == nullptr) {
            continue;
        }
        if (VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            VirtualFree(base, 0, MEM_RELEASE);
            return nullptr;
        }
        auto* extent = static_cast<Extent*>(base);
        extent->size = commit;
        extent->reserved = reserve;
        return extent;
    }
    return nullptr;
}

}  // namespace

// Extent::size is what is committed, Extent::reserved the address space held.
Extent* New(std::size_t total) {
    const std::size_t ahead =
        total < kReserveAtMost / kReserveAhead ? total * kReserveAhead : kReserveAtMost;
    const std::size_t sizes[] = {RoundUp(ahead > total ? ahead : total, kGranularity),
                                 RoundUp(total, kGranularity)};
    return ReserveOneOf(sizes, total);
}

Extent* Reserve(std::size_t total, std::size_t commit) {
    const std::size_t reserve = RoundUp(total, kGranularity);
    const std::size_t sizes[] = {reserve, reserve};
    return ReserveOneOf(sizes, commit < total ? commit : total);
}

Extent* Resize(Extent* region, std::size_t total) {
    const std::size_t commit = RoundUp(total, kPage);
    if (commit == 0 || commit > region->reserved) {
        return nullptr;  // beyond the reservation: the caller moves the bytes to a new region
    }
    char* base = reinterpret_cast<char*>(region);
    if (commit > region->size) {
        if (VirtualAlloc(base + region->size, commit - region->size, MEM_COMMIT,
                         PAGE_READWRITE) == nullptr) {
            return nullptr;
        }
    } else if (commit < region->size) {
        VirtualFree(base + commit, region->size - commit, MEM_DECOMMIT);
    }
    region->size = commit;
    return region;
}

void Release(Extent* region) noexcept { VirtualFree(region, 0, MEM_RELEASE); }

}  // namespace region
}  // namespace platform
