/*
 * Keeps armed actions sorted by deadline and runs the due ones on a single thread. armed_ is
 * ordered by deadline and then key, so its first entry is the next due; keys_ leads from a key
 * back to its deadline, from which Cancel rebuilds the slot to erase. Run reads the first entry
 * afresh after each wake-up, and calls an action with mutex_ free.
 */
#include "DeadlineTimer.h"

namespace wycmdsvc {

DeadlineTimer::~DeadlineTimer() {
    std::map<Slot, std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        dropped.swap(armed_);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::uint64_t DeadlineTimer::Arm(Clock::time_point deadline, std::function<void()> action) {
    std::uint64_t key;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        key = nextKey_++;
        armed_.emplace(Slot{deadline, key}, std::move(action));
        keys_.emplace(key, deadline);
        if (!thread_.joinable() && !stopping_) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    // The new slot may be due before the one Run sleeps for, so Run must look at the first entry
    // again.
    wake_.notify_all();
    return key;
}

void DeadlineTimer::Cancel(std::uint64_t key) {
    std::function<void()> dropped;  // destroyed after the lock: it may own the last reference
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
        return;
    }
    const auto slot = armed_.find(Slot{found->second, key});
    dropped = std::move(slot->second);
    armed_.erase(slot);
    keys_.erase(found);
}

void DeadlineTimer::Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stopping_) {
        if (armed_.empty()) {
            wake_.wait(hold);
            continue;
        }
        const auto first = armed_.begin();
        // A copy: Cancel may erase the slot while this thread waits.
        const Clock::time_point due = first->first.first;
        if (Clock::now() < due) {
            wake_.wait_until(hold, due);
            continue;
        }
        std::function<void()> action = std::move(first->second);
        keys_.erase(first->first.second);
        armed_.erase(first);
        hold.unlock();
        action();
        // Destroys the captures while mutex_ is free: a destructor among them that calls Cancel
        // would otherwise lock it twice on this thread.
        action = nullptr;
        hold.lock();
    }
}

}  // namespace wycmdsvc
