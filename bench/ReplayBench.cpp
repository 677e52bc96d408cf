// The daemon's replay memory under one user's sustained load: a client session's counters at
// 8 in flight, against older clients' random nonces. Prints the refusals and the bytes held for
// the user at the end of each run (flat for a session, growing with the rate for random nonces).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "netproto/Protocol.h"
#include "netproto/ReplayCache.h"

namespace {

using netproto::ReplayCache;

constexpr std::int64_t kStart = 1700000000;
constexpr std::int64_t kPerSecond = 400;  // 200,000 requests span about 8 minutes

void BM_SessionAt8InFlight(benchmark::State& state) {
    ReplayCache cache(300, 20000);
    std::mt19937 shuffle(1);
    std::uint64_t counter = 0;
    std::int64_t refused = 0;
    std::vector<std::uint64_t> inFlight(8);
    for (auto _ : state) {
        for (auto& c : inFlight) c = ++counter;
        std::shuffle(inFlight.begin(), inFlight.end(), shuffle);
        const std::int64_t now = kStart + static_cast<std::int64_t>(counter) / kPerSecond;
        for (const std::uint64_t c : inFlight) {
            refused += cache.Admit("u", netproto::SessionNonce(42, c), now, now) !=
                       ReplayCache::Verdict::Admitted;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(counter));
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["bytes_held"] = static_cast<double>(cache.FootprintOf("u"));
}
BENCHMARK(BM_SessionAt8InFlight)->Iterations(25000);  // 200,000 requests

void BM_RandomNonces(benchmark::State& state) {
    ReplayCache cache(300, 1000000);
    std::mt19937_64 random(2);
    std::int64_t count = 0;
    std::int64_t refused = 0;
    char nonce[33];
    for (auto _ : state) {
        std::snprintf(nonce, sizeof nonce, "%016llx%016llx",
                      static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random() | (1ull << 63)));
        const std::int64_t now = kStart + count++ / kPerSecond;
        refused += cache.Admit("u", nonce, now, now) != ReplayCache::Verdict::Admitted;
    }
    state.SetItemsProcessed(count);
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["bytes_held"] = static_cast<double>(cache.FootprintOf("u"));
}
BENCHMARK(BM_RandomNonces)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
