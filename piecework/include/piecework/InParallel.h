// One job over a range, cut into contiguous spans that run each on a thread of its own, the
// caller's thread taking one: copying a large payload into a fresh block, or reading a file
// into one. Spans rather than interleaved pieces: each thread touches only the pages of its
// own span, so the page faults of a fresh block spread over the threads with no coordination
// between them.
#pragma once

#include <cstddef>
#include <functional>

namespace piecework {

// Most threads one call runs on, the caller's included: beyond this a copy into fresh memory
// gains little, the kernel's page allocator being the limit.
constexpr unsigned kMostLanes = 8;

// Returns true when `work` returned true for every span.
using SpanWork = std::function<bool(std::size_t at, std::size_t length)>;

// Cuts [0, size) into up to kMostLanes spans (no more than the machine has cores), each a
// whole number of grains but the last, and returns once every span has run, whether or not
// others failed: true only when each did not. A span whose thread can't be started runs on
// the caller. Nothing runs for a size of 0. An exception from `work` is rethrown, the first
// one, once every span is done.
bool InParallel(std::size_t size, std::size_t grain, const SpanWork& work);

}  // namespace piecework
