/*
 * Judges whether a body arrives fast enough by adding each wait's bytes to a ring of time slices
 * and comparing their sum with a fixed need.
 */
#include "RateWindow.h"

#include <algorithm>

namespace storaged {

namespace {

// A window of 3 ms becomes 10 ms, so slice_ is never zero when Kept divides by it.
std::chrono::milliseconds AtLeastASlicePerMillisecond(std::chrono::milliseconds window,
                                                      std::size_t slices) {
    return std::max(window, std::chrono::milliseconds(slices));
}

}  // namespace

// At 1000 bytes a second over 10 seconds, a slice is one second and needed_ is 9000.
RateWindow::RateWindow(std::uint64_t bytesPerSecond, std::chrono::milliseconds window)
    : window_(AtLeastASlicePerMillisecond(window, kSlices)),
      slice_(window_ / kSlices),
      // The slices summed cover between nine and ten of them: what nine must bring.
      needed_(std::max<std::uint64_t>(
          bytesPerSecond *
              static_cast<std::uint64_t>(AtLeastASlicePerMillisecond(window, kSlices).count()) /
              1000 * (kSlices - 1) / kSlices,
          1)) {}

bool RateWindow::Kept(std::chrono::steady_clock::duration waited, std::uint64_t bytes) {
    waited_ += waited;
    const auto index = static_cast<std::uint64_t>(waited_ / slice_);
    // Slices the wait passed over brought nothing.
    for (std::uint64_t i = slice_index_ + 1; i <= index && i <= slice_index_ + kSlices; ++i) {
        slices_[i % kSlices] = 0;
    }
    slice_index_ = index;
    slices_[index % kSlices] += bytes;
    // Until a whole window has been waited, there is too little to judge.
    if (waited_ < window_) {
        return true;
    }
    std::uint64_t inWindow = 0;
    for (const std::uint64_t slice : slices_) {
        inWindow += slice;
    }
    return inWindow >= needed_;
}

}  // namespace storaged
