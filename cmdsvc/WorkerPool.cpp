#include "WorkerPool.h"

#include <utility>

namespace wycmdsvc {

// Zero or a negative count still gives one thread, as otherwise no job would run.
WorkerPool::WorkerPool(int threads) : size_(threads > 0 ? threads : 1) {}

WorkerPool::~WorkerPool() {
    // Emptied into locals so that the joins happen with mutex_ free: a job still running may call
    // Submit, which needs it.
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void WorkerPool::Close() {
    std::deque<std::function<void()>> dropped;  // destroyed after the lock: they own tasks
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
}

void WorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_ || closed_) {
            return;
        }
        jobs_.push_back(std::move(job));
        if (threads_.empty()) {
            for (int i = 0; i < size_; ++i) {
                threads_.emplace_back([this] { Work(); });
            }
        }
    }
    wake_.notify_one();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
        }
        job();
        job = nullptr;
        --busy_;
    }
}

}  // namespace wycmdsvc
