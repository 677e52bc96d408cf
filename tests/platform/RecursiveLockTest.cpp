#include <gtest/gtest.h>

#include <thread>

#include "RecursiveLock.h"

namespace {

bool OtherThreadCanTake(platform::RecursiveLock& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken) {
            lock.unlock();
        }
    });
    other.join();
    return taken;
}

TEST(RecursiveLock, HoldingThreadTakesItAgainWithoutWaiting) {
    platform::RecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    lock.lock();
    lock.unlock();
    lock.unlock();
    lock.unlock();
}

TEST(RecursiveLock, OtherThreadsWaitUntilEveryHoldIsReleased) {
    platform::RecursiveLock lock;
    lock.lock();
    lock.lock();
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.unlock();
    EXPECT_FALSE(OtherThreadCanTake(lock));
    lock.unlock();
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

}  // namespace
