/*
 * Plans every span before any thread starts, then runs span 0 on the caller and the others on
 * threads of their own. Each thread writes only to its own Span, so the results need no lock;
 * joining the threads is what makes them visible to the caller. Outcomes are therefore read only
 * after the last join.
 */
#include "piecework/InParallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace piecework {

namespace {

struct Span {
    std::size_t at = 0;
    std::size_t length = 0;
    bool done = false;
    std::exception_ptr thrown;
};

// An exception leaving a thread's function would end the process, so it is stored in the span for
// InParallel to rethrow; done then stays false.
void Run(const SpanWork& work, Span& span) {
    try {
        span.done = work(span.at, span.length);
    } catch (...) {
        span.thrown = std::current_exception();
    }
}

}  // namespace

bool InParallel(std::size_t size, std::size_t grain, const SpanWork& work) {
    if (size == 0) {
        return true;
    }
    grain = std::max<std::size_t>(grain, 1);
    // Rounds up without adding to size first, which could overflow.
    const std::size_t grains = size / grain + (size % grain != 0 ? 1 : 0);
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const std::size_t lanes = std::min<std::size_t>({kMostLanes, cores, grains});

    // The grains shared out evenly, the first lanes taking one more where they don't divide.
    std::vector<Span> spans(lanes);
    std::size_t next = 0;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        // With size 10, grain 4 and two lanes there are 3 grains: lane 0 takes two (at 0, length
        // 8), lane 1 takes one, cut short by size (at 8, length 2).
        const std::size_t count = grains / lanes + (lane < grains % lanes ? 1 : 0);
        spans[lane].at = next * grain;
        next += count;
        spans[lane].length = std::min(next * grain, size) - spans[lane].at;
    }

    std::vector<std::thread> threads;
    threads.reserve(lanes - 1);
    std::size_t started = 1;  // the spans from here on that have no thread run on the caller
    try {
        // Advances only after a thread has started, so a throw leaves it at the first span without
        // one.
        for (; started < lanes; ++started) {
            Span& span = spans[started];
            threads.emplace_back([&work, &span] { Run(work, span); });
        }
    } catch (const std::system_error&) {
        // No more threads to be had.
    }
    Run(work, spans[0]);
    for (std::size_t lane = started; lane < lanes; ++lane) {
        Run(work, spans[lane]);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    bool done = true;
    for (const Span& span : spans) {
        if (span.thrown) {
            std::rethrow_exception(span.thrown);
        }
        done = done && span.done;
    }
    return done;
}

}  // namespace piecework
