#include "WriteBehind.h"

#include <system_error>

namespace storagesvc {

WriteBehind::WriteBehind(FileWriter& file) : file_(file) {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: each piece is written as it is queued.
    }
}

WriteBehind::~WriteBehind() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::Write(const unsigned char* bytes, std::size_t length) {
    if (!thread_.joinable()) {
        failed_ = failed_ || !file_.write(bytes, length);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queued_.emplace_back(bytes, length);
    }
    changed_.notify_all();
}

bool WriteBehind::Settle(std::size_t leavePieces) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Pieces are written in the order they came, so those left are the newest.
    changed_.wait(hold, [this, leavePieces] {
        return queued_.size() + (busy_ ? 1 : 0) <= leavePieces;
    });
    return !failed_;
}

void WriteBehind::Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty()) {
            return;  // stopping, and all is written
        }
        const std::pair<const unsigned char*, std::size_t> piece = queued_.front();
        queued_.pop_front();
        if (failed_) {
            continue;  // the file is void already
        }
        busy_ = true;
        hold.unlock();
        const bool written = file_.write(piece.first, piece.second);
        hold.lock();
        busy_ = false;
        failed_ = failed_ || !written;
        changed_.notify_all();
    }
}

}  // namespace storagesvc
