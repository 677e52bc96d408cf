// Work over one range cut into contiguous spans, one per thread, the caller's among them.
#pragma once

#include <cstddef>
#include <functional>

namespace piecework {

// Runs work(at, length) over [0, size) in up to kMostLanes spans on as many threads, the
// caller running one; each span but the last is a multiple of grain. Waits for all of them.
// True when every span's work returned true. A span whose thread can't start runs on the
// caller. Nothing runs for a size of 0.
bool InParallel(std::size_t size, std::size_t grain,
                const std::function<bool(std::size_t at, std::size_t length)>& work);

inline constexpr unsigned kMostLanes = 8;

}  // namespace piecework
