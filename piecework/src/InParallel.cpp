#include "piecework/InParallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace piecework {

bool InParallel(std::size_t size, std::size_t grain,
                const std::function<bool(std::size_t at, std::size_t length)>& work) {
    if (size == 0) return true;
    if (grain == 0) grain = 1;
    const std::size_t grains = (size + grain - 1) / grain;
    const std::size_t lanes = std::min<std::size_t>(
        {grains, kMostLanes, std::max(1u, std::thread::hardware_concurrency())});
    const std::size_t span = (grains + lanes - 1) / lanes * grain;
    std::atomic<bool> ok{true};
    auto run = [&](std::size_t at) {
        if (!work(at, std::min(span, size - at))) ok = false;
    };
    std::vector<std::thread> threads;
    for (std::size_t at = span; at < size; at += span) {
        try {
            threads.emplace_back(run, at);
        } catch (const std::system_error&) {
            run(at);
        }
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    return ok;
}

}  // namespace piecework
