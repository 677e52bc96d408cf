// One thread that runs each armed action at its deadline, unless it was cancelled first. The
// thread starts with the first Arm; the destructor drops what is still armed and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace wycmdsvc {

class DeadlineTimer {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineTimer() = default;
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Returns a key for Cancel. The action runs on the timer's thread and must not wait long:
    // it delays every later deadline.
    std::uint64_t Arm(Clock::time_point deadline, std::function<void()> action);
    // Never waits for a running action; an action already taken out to run still runs.
    void Cancel(std::uint64_t key);

private:
    void Run();

    using Slot = std::pair<Clock::time_point, std::uint64_t>;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Slot, std::function<void()>> armed_;              // guarded by mutex_
    std::unordered_map<std::uint64_t, Clock::time_point> keys_;  // guarded by mutex_
    std::uint64_t nextKey_ = 1;                                 // guarded by mutex_
    bool stopping_ = false;                                     // guarded by mutex_
    std::thread thread_;                                        // started under mutex_
};

}  // namespace wycmdsvc
