// The minimum rate of a request body over a sliding window: of the time spent waiting for the
// body's bytes, every last `window` must have brought at least rate × window bytes, unless the
// body ended before. Only time spent waiting counts, so a store that is slow to take the body
// does not count against the client. A trickle is thus cut about a window after it began,
// whatever length it declared. Kept in ten slices of the window. Used from one thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace storaged {

class RateWindow {
public:
    RateWindow(std::uint64_t bytesPerSecond, std::chrono::milliseconds window);

    // After a wait of `waited` that brought `bytes`: false once the last window brought fewer
    // than the rate asks (the caller knows whether the body is complete and asks no more then).
    bool Kept(std::chrono::steady_clock::duration waited, std::uint64_t bytes);
    // The longest a single wait may last before the window is sure to be missed.
    std::chrono::steady_clock::duration longestWait() const { return window_ + slice_; }

private:
    static constexpr std::size_t kSlices = 10;

    const std::chrono::steady_clock::duration window_;
    const std::chrono::steady_clock::duration slice_;
    const std::uint64_t needed_;  // bytes per window
    std::array<std::uint64_t, kSlices> slices_{};
    std::chrono::steady_clock::duration waited_{};  // in all
    std::uint64_t slice_index_ = 0;                 // the slice waited_ falls into
};

}  // namespace storaged
