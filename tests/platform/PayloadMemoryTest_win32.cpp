// Room made for a payload on a sender's word is address space: memory is committed only as the
// block grows into it, in place.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "PayloadMemory.h"

namespace {

// The bytes committed from address on, in one run.
std::size_t CommittedFrom(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<const char*>(info.BaseAddress) + info.RegionSize -
                                    static_cast<const char*>(address));
}

TEST(PayloadMemory, AReservationCommitsOnlyWhatTheBlockHolds) {
    const std::size_t declared = std::size_t{64} << 20;
    std::size_t writable = 0;
    void* block = platform::ReservePayloadBlock(nullptr, 0, declared, writable);
    ASSERT_NE(block, nullptr);
    EXPECT_GT(writable, 0u);
    EXPECT_LT(writable, std::size_t{64} << 10);
    EXPECT_LT(CommittedFrom(block), std::size_t{64} << 10) << "not the declared bytes";

    const std::size_t grownTo = std::size_t{8} << 20;
    void* grown = platform::ResizePayloadBlock(block, 0, grownTo);
    ASSERT_EQ(grown, block) << "grows in place within its reservation";
    std::memset(grown, 1, grownTo);
    EXPECT_GE(CommittedFrom(grown), grownTo);
    EXPECT_LT(CommittedFrom(grown), grownTo + (std::size_t{64} << 10));
    platform::FreePayloadBlock(grown);
}

}  // namespace
