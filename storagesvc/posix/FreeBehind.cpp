#include "FreeBehind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace storagesvc::platform {

namespace {

// Below this a file is freed in about the time it takes to hand it over.
constexpr off_t kHeldFrom = off_t{16} << 20;

}  // namespace

struct FreeBehind::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> queued;  // guarded by mutex
    bool stopping = false;   // guarded by mutex
    std::thread thread;      // started with the FreeBehind, else with the first file

    void Run() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            changed.wait(hold, [this] { return !queued.empty() || stopping; });
            if (queued.empty()) return;
            const int fd = queued.front();
            queued.pop_front();
            hold.unlock();
            close(fd);
            hold.lock();
        }
    }
};

FreeBehind::FreeBehind() : worker_(std::make_unique<Worker>()) {
    // Started now rather than with the first file: a thread's start maps its stack, which
    // waits while any other thread of the process unmaps memory (a host letting go of a large
    // request just then), and the freeing would wait with it.
    try {
        worker_->thread = std::thread([worker = worker_.get()] { worker->Run(); });
    } catch (const std::system_error&) {
        // Started with the first file instead, or freed in place.
    }
}

FreeBehind::~FreeBehind() {
    {
        std::lock_guard<std::mutex> hold(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->changed.notify_all();
    if (worker_->thread.joinable()) worker_->thread.join();
}

std::intptr_t FreeBehind::Hold(const std::filesystem::path& target) {
    const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < kHeldFrom) {
        close(fd);
        return -1;
    }
    return fd;
}

void FreeBehind::Release(std::intptr_t held) {
    if (held < 0) return;
    const int fd = static_cast<int>(held);
    {
        std::lock_guard<std::mutex> hold(worker_->mutex);
        if (!worker_->thread.joinable()) {
            try {
                worker_->thread = std::thread([worker = worker_.get()] { worker->Run(); });
            } catch (const std::system_error&) {
                close(fd);  // no thread to be had: freed here
                return;
            }
        }
        worker_->queued.push_back(fd);
    }
    worker_->changed.notify_all();
}

}  // namespace storagesvc::platform
