#include "piecework/PieceWorker.h"

#include <system_error>

namespace piecework {

PieceWorker::PieceWorker(Job job) : job_(std::move(job)) {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: each piece is run as it is added.
    }
}

PieceWorker::~PieceWorker() {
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

void PieceWorker::Add(const unsigned char* piece, std::size_t length) {
    if (!thread_.joinable()) {
        failed_ = failed_ || !job_(piece, length);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queued_.emplace_back(piece, length);
    }
    changed_.notify_all();
}

bool PieceWorker::Settle(std::size_t leavePieces) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Pieces are run in the order they came, so those left are the newest.
    changed_.wait(hold, [this, leavePieces] {
        return queued_.size() + (busy_ ? 1 : 0) <= leavePieces;
    });
    return !failed_;
}

void PieceWorker::Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty()) {
            return;  // stopping, and all is done
        }
        const std::pair<const unsigned char*, std::size_t> piece = queued_.front();
        queued_.pop_front();
        if (failed_) {
            continue;  // what comes after a failure is dropped
        }
        busy_ = true;
        hold.unlock();
        const bool done = job_(piece.first, piece.second);
        hold.lock();
        busy_ = false;
        failed_ = failed_ || !done;
        changed_.notify_all();
    }
}

}  // namespace piecework
