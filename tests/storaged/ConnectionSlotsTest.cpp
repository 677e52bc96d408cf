// Who keeps a connection slot: waiting and serving connections counted apart, the oldest
// waiting one given up for a newcomer, those never authenticated first.
#include <gtest/gtest.h>

#include <vector>

#include "ConnectionSlots.h"

namespace {

using storaged::ConnectionSlots;
using storaged::SlotLimits;
using Ids = std::vector<ConnectionSlots::Id>;

SlotLimits Limits(std::size_t serving, std::size_t servingPerPeer, std::size_t waiting,
                  std::size_t waitingPerPeer) {
    SlotLimits limits;
    limits.serving = serving;
    limits.servingPerPeer = servingPerPeer;
    limits.waiting = waiting;
    limits.waitingPerPeer = waitingPerPeer;
    return limits;
}

TEST(ConnectionSlotsTest, ANewcomerTakesTheSlotOfTheOldestWaitingOneOfItsPeer) {
    ConnectionSlots slots(Limits(8, 8, 100, 3));
    Ids evicted;
    for (ConnectionSlots::Id id = 1; id <= 3; ++id) {
        ASSERT_EQ(slots.Open(id, "a", evicted), nullptr);
    }
    ASSERT_EQ(slots.Open(10, "b", evicted), nullptr);  // another peer's: not counted with a's
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(slots.Open(4, "a", evicted), nullptr);
    EXPECT_EQ(evicted, Ids{1});
    EXPECT_FALSE(slots.HeadRead(1)) << "a connection given up keeps no slot";
    EXPECT_EQ(slots.open(), 4u);
}

TEST(ConnectionSlotsTest, NeverAuthenticatedOnesGoBeforeIdleKeptAliveOnes) {
    ConnectionSlots slots(Limits(8, 8, 3, 3));
    Ids evicted;
    ASSERT_EQ(slots.Open(1, "a", evicted), nullptr);
    ASSERT_TRUE(slots.HeadRead(1));
    ASSERT_EQ(slots.Serve(1), nullptr);
    slots.Idle(1);  // served once, now the oldest waiting
    ASSERT_EQ(slots.Open(2, "b", evicted), nullptr);
    ASSERT_EQ(slots.Open(3, "c", evicted), nullptr);
    EXPECT_EQ(slots.Open(4, "d", evicted), nullptr);
    EXPECT_EQ(evicted, Ids{2});
}

TEST(ConnectionSlotsTest, OnlyWaitingOnesAreGivenUp) {
    ConnectionSlots slots(Limits(8, 8, 2, 2));
    Ids evicted;
    ASSERT_EQ(slots.Open(1, "a", evicted), nullptr);
    ASSERT_EQ(slots.Open(2, "a", evicted), nullptr);
    ASSERT_TRUE(slots.HeadRead(1));
    ASSERT_TRUE(slots.HeadRead(2));
    EXPECT_NE(slots.Open(3, "a", evicted), nullptr) << "heads being served can't be given up";
    EXPECT_TRUE(evicted.empty());
    ASSERT_EQ(slots.Serve(1), nullptr);  // serving: its waiting slot is free again
    EXPECT_EQ(slots.Open(3, "a", evicted), nullptr);
    EXPECT_TRUE(evicted.empty());
}

TEST(ConnectionSlotsTest, ServingSlotsAreLimitedInAllAndPerPeer) {
    ConnectionSlots slots(Limits(3, 2, 100, 100));
    Ids evicted;
    const struct {
        ConnectionSlots::Id id;
        const char* peer;
        bool served;
    } cases[] = {{1, "a", true}, {2, "a", true}, {3, "a", false}, {4, "b", true}, {5, "c", false}};
    for (const auto& c : cases) {
        ASSERT_EQ(slots.Open(c.id, c.peer, evicted), nullptr);
        ASSERT_TRUE(slots.HeadRead(c.id));
        EXPECT_EQ(slots.Serve(c.id) == nullptr, c.served) << c.id;
    }
    slots.Close(1);
    EXPECT_EQ(slots.Serve(3), nullptr) << "a slot closed is a slot to be had";
}

}  // namespace
