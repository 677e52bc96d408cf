/*
 * Keeps two running counts: bytes held now, which TryTake raises and Give lowers, and bytes sent
 * so far, which WaitBefore turns into a delay.
 */
#include "MemoryBudget.h"

#include <algorithm>

namespace revaduzor_cli {

std::uint64_t DefaultMaxMemory(std::uint64_t physical) {
    constexpr std::uint64_t kMiB = 1ULL << 20;
    return std::clamp<std::uint64_t>(physical / 8, 64 * kMiB, 1024 * kMiB);
}

bool MemoryBudget::TryTake(std::uint64_t bytes) {
    // Subtracting instead of adding avoids overflow, once bytes > limit_ is ruled out. With limit
    // 100 and 60 held, 40 gets in and 41 doesn't.
    if (held_ != 0 && (bytes > limit_ || held_ > limit_ - bytes)) {
        return false;
    }
    held_ += bytes;
    return true;
}

void MemoryBudget::Give(std::uint64_t bytes) { held_ -= std::min(bytes, held_); }

std::chrono::milliseconds BandwidthLimit::WaitBefore(std::uint64_t bytes,
                                                     std::chrono::milliseconds elapsed) {
    if (rate_ == 0) {
        return std::chrono::milliseconds(0);
    }
    // In milliseconds of long double: a sent count near 2^64 can't overflow.
    const long double due = static_cast<long double>(sent_) * 1000 / rate_;
    // Added after due is computed, so a request waits only for those before it.
    sent_ += bytes;
    const long double wait = due - static_cast<long double>(elapsed.count());
    return std::chrono::milliseconds(wait > 0 ? static_cast<long long>(wait) : 0);
}

}  // namespace revaduzor_cli
