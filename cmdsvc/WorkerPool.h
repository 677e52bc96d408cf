// A fixed number of threads that run submitted jobs in order of submission. The threads start
// with the first job. The destructor drops the jobs not yet begun and joins the threads, so it
// waits for the jobs that run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wycmdsvc {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Never waits for a job. A job must not throw.
    void Submit(std::function<void()> job);

    // Drops the jobs not yet begun and takes no more; the threads stay, idle. Never waits.
    void Close();
    // Jobs running now.
    int Busy() const { return busy_.load(); }

private:
    void Work();

    const int size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    bool closed_ = false;                     // guarded by mutex_
    std::vector<std::thread> threads_;        // guarded by mutex_
    std::atomic<int> busy_{0};
};

}  // namespace wycmdsvc
