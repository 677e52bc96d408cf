// A lock the holding thread may take again. Meets the standard Lockable requirements, so
// std::lock_guard and std::unique_lock work with it.
#pragma once

#include <memory>

namespace platform {

class RecursiveLock {
public:
    // Throws std::system_error when the platform cannot create the lock.
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
