// The daemon's memory of nonces: sessions' counters in a window, random nonces in buckets.
#include "netproto/Protocol.h"
#include "netproto/ReplayCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using netproto::ReplayCache;
using netproto::SessionNonce;
using V = ReplayCache::Verdict;

constexpr std::int64_t kNow = 1700000000;
constexpr std::uint64_t kSession = 0x0123456789abcdefull;

TEST(ReplayCacheSessions, EightInFlightForTenMinutesAreNeverRefusedAndCostTheSame) {
    ReplayCache cache(300, 20000);
    std::mt19937 shuffle(7);
    std::uint64_t counter = 0;
    // 500 requests a second for 10 minutes, each group of 8 arriving in any order.
    std::size_t largest = 0;
    for (std::int64_t second = 0; second < 600; ++second) {
        for (int group = 0; group < 500 / 8; ++group) {
            std::vector<std::uint64_t> inFlight(8);
            for (auto& c : inFlight) c = ++counter;
            std::shuffle(inFlight.begin(), inFlight.end(), shuffle);
            for (const std::uint64_t c : inFlight) {
                ASSERT_EQ(cache.Admit("u", SessionNonce(kSession, c), kNow + second, kNow + second),
                          V::Admitted)
                    << "counter " << c;
            }
        }
        largest = std::max(largest, cache.FootprintOf("u"));
    }
    EXPECT_LE(largest, 512u) << "a session's memory grew with its requests";
    EXPECT_EQ(cache.size("u"), ReplayCache::kSessionEntries);
}

TEST(ReplayCacheSessions, ACounterSeenOrTooFarBehindIsRefused) {
    ReplayCache cache(300, 100);
    const struct {
        std::uint64_t counter;
        V verdict;
    } steps[] = {
        {5000, V::Admitted},  {5000, V::Replayed}, {4999, V::Admitted}, {4999, V::Replayed},
        {7000, V::Admitted},  {5000, V::Replayed},  // now more than the window behind
        {7000 - ReplayCache::kWindow + 1, V::Admitted}, {7000 - ReplayCache::kWindow, V::Replayed},
        {7001, V::Admitted},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(cache.Admit("u", SessionNonce(kSession, step.counter), kNow, kNow), step.verdict)
            << "counter " << step.counter;
    }
    // Another session, or the same counter of another user, is new.
    EXPECT_EQ(cache.Admit("u", SessionNonce(kSession + 1, 7001), kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("v", SessionNonce(kSession, 7001), kNow, kNow), V::Admitted);
}

TEST(ReplayCacheSessions, ASessionGoesOnlyOnceAllItsRequestsAreStale) {
    ReplayCache cache(300, 100);
    ASSERT_EQ(cache.Admit("u", SessionNonce(kSession, 10), kNow, kNow), V::Admitted);
    ASSERT_EQ(cache.Admit("u", SessionNonce(kSession, 11), kNow + 100, kNow + 100), V::Admitted);
    // At kNow + 301 the first request is stale, the second is not: the session stays.
    EXPECT_EQ(cache.Admit("u", SessionNonce(kSession, 11), kNow + 100, kNow + 301), V::Replayed);
    EXPECT_EQ(cache.size("u"), ReplayCache::kSessionEntries);
    EXPECT_EQ(cache.Admit("w", "x", kNow + 401, kNow + 401), V::Admitted);
    EXPECT_EQ(cache.size("u"), 0u);
    EXPECT_EQ(cache.Admit("u", SessionNonce(kSession, 11), kNow + 100, kNow + 401), V::Replayed)
        << "stale, whatever the memory";
}

TEST(ReplayCacheShare, SessionsAndRandomNoncesShareOneBoundedShare) {
    ReplayCache cache(300, 2 * ReplayCache::kSessionEntries + 1);
    EXPECT_EQ(cache.Admit("u", SessionNonce(1, 1), kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("u", SessionNonce(2, 1), kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("u", SessionNonce(3, 1), kNow, kNow), V::Full);
    EXPECT_EQ(cache.Admit("u", std::string(32, 'f'), kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("u", std::string(32, 'e'), kNow, kNow), V::Full);
    // A session already kept takes any number of further requests.
    for (std::uint64_t c = 2; c < 3000; ++c) {
        ASSERT_EQ(cache.Admit("u", SessionNonce(1, c), kNow, kNow), V::Admitted);
    }
}

TEST(ReplayCacheShare, AnOldClientsFloodIsHeldToItsShareAndItsMemoryBound) {
    constexpr std::size_t kShare = 5000;
    ReplayCache cache(300, kShare);
    std::mt19937_64 random(3);
    std::size_t admitted = 0;
    for (std::size_t i = 0; i < 2 * kShare; ++i) {
        char nonce[33];
        std::snprintf(nonce, sizeof nonce, "%016llx%016llx",
                      static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random() | (1ull << 63)));
        admitted += cache.Admit("u", nonce, kNow + static_cast<std::int64_t>(i % 300), kNow) ==
                    V::Admitted;
    }
    EXPECT_EQ(admitted, kShare);
    EXPECT_LE(cache.FootprintOf("u"), kShare * 100) << "more than 100 bytes a nonce";
}

TEST(ReplayCacheStart, RequestsDatedBeforeTheMemoryBeganAreUnknown) {
    ReplayCache cache(300, 100, kNow);
    EXPECT_EQ(cache.Admit("u", SessionNonce(kSession, 1), kNow - 1, kNow + 5), V::Unknown);
    EXPECT_EQ(cache.Admit("u", SessionNonce(kSession, 1), kNow, kNow + 5), V::Admitted);
}

TEST(ClientNonces, EachIsNewAndOfOneSessionWhoseCounterRises) {
    const std::string first = netproto::NewNonce();
    const std::string second = netproto::NewNonce();
    ASSERT_TRUE(netproto::IsNonce(first) && netproto::IsNonce(second));
    EXPECT_EQ(first.substr(0, 16), second.substr(0, 16));
    EXPECT_LT(first.substr(16), second.substr(16));
    ReplayCache cache(300, ReplayCache::kSessionEntries);
    EXPECT_EQ(cache.Admit("u", first, kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("u", second, kNow, kNow), V::Admitted) << "not counted in one session";
}

}  // namespace
