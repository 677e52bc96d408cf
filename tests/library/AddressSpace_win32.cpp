#include "AddressSpace.h"

#include <windows.h>

#include <algorithm>
#include <utility>


namespace librarytest {

namespace {

template <typename Each>
void EachRegion(Each each) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
    auto* const end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        each(region);
        at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
}

}  // namespace

bool AddressSpaceIsBounded() { return sizeof(void*) == 4; }

// What is committed: reserved room (the ballast, threads' stacks) holds no copy of anything,
// and Wine keeps parts of the address space reserved that it hands out on demand.
std::uint64_t UsedAddressSpace() {
    std::uint64_t used = 0;
    EachRegion([&](const MEMORY_BASIC_INFORMATION& region) {
        if (region.State == MEM_COMMIT) {
            used += region.RegionSize;
        }
    });
    return used;
}

Ballast::Ballast(std::uint64_t leave) {
    if (!AddressSpaceIsBounded()) {
        return;
    }
    // All of it first, in blocks from 64 MiB down to the allocation granule (also what Wine
    // keeps reserved to hand out later). Then the highest blocks back: loose room at the top,
    // where Wine puts small allocations first (threads' stacks, heaps), one block kept between,
    // and below it leave bytes in one piece, which small allocations then don't split.
    std::vector<std::pair<void*, std::uint64_t>> taken;
    for (std::uint64_t block = std::uint64_t{64} << 20; block >= 64 * 1024; block /= 2) {
        while (void* reserved = VirtualAlloc(nullptr, static_cast<SIZE_T>(block), MEM_RESERVE,
                                             PAGE_NOACCESS)) {
            taken.emplace_back(reserved, block);
        }
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
        return reinterpret_cast<std::uintptr_t>(a.first) > reinterpret_cast<std::uintptr_t>(b.first);
    });
    const auto roomFor = [](std::uint64_t size) {
        void* const probe =
            VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE, PAGE_NOACCESS);
        if (probe) {
            VirtualFree(probe, 0, MEM_RELEASE);
        }
        return probe != nullptr;
    };
    constexpr std::uint64_t kLoose = std::uint64_t{128} << 20;
    std::uint64_t loose = 0;
    bool between = false;
    bool room = leave == 0;
    for (const auto& [block, size] : taken) {
        if (loose < kLoose) {
            loose += size;
            VirtualFree(block, 0, MEM_RELEASE);
        } else if (!between || room) {
            between = true;
            blocks_.push_back(block);
            reserved_ += size;
        } else {
            VirtualFree(block, 0, MEM_RELEASE);
            room = roomFor(leave);
        }
    }
}

Ballast::~Ballast() {
    for (void* block : blocks_) {
        VirtualFree(block, 0, MEM_RELEASE);
    }
}

}  // namespace librarytest
