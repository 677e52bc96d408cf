// When the cluster last answered this process's operations, and when it last failed one: what
// the daemon's health is judged by, beside the monitor. Safe from any thread.
#pragma once

#include <atomic>
#include <chrono>

namespace storagesvc::rados {

class OpOutcomes {
public:
    using Clock = std::chrono::steady_clock;

    // An operation's result: an error of the cluster (time-out, unreachable, refused...) is a
    // failure; any other result, an error about the object included, is an answer.
    void Record(int rc);
    void Answered(Clock::time_point at) { Store(lastAnswer_, at); }
    void Failed(Clock::time_point at) { Store(lastFailure_, at); }

    // Zero (the clock's epoch) when there was none.
    Clock::time_point lastAnswer() const { return Load(lastAnswer_); }
    Clock::time_point lastFailure() const { return Load(lastFailure_); }

private:
    static void Store(std::atomic<Clock::rep>& to, Clock::time_point at) {
        // The latest wins: outcomes of threads finishing out of order never go back in time.
        Clock::rep seen = to.load(std::memory_order_relaxed);
        const Clock::rep now = at.time_since_epoch().count();
        while (seen < now && !to.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    static Clock::time_point Load(const std::atomic<Clock::rep>& from) {
        return Clock::time_point(Clock::duration(from.load(std::memory_order_relaxed)));
    }

    std::atomic<Clock::rep> lastAnswer_{0};
    std::atomic<Clock::rep> lastFailure_{0};
};

}  // namespace storagesvc::rados
