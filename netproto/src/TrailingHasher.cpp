#include "netproto/TrailingHasher.h"

namespace netproto {

TrailingHasher::~TrailingHasher() { Stop(); }

void TrailingHasher::Add(const unsigned char* bytes, std::size_t length) {
    if (length == 0) {
        return;
    }
    added_ += length;
    if (!thread_.joinable()) {
        if (added_ <= kThreadFrom) {
            hash_.Update(bytes, length);
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queued_.emplace_back(bytes, length);
    }
    changed_.notify_all();
}

void TrailingHasher::CatchUp(std::size_t leavePieces) {
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> hold(mutex_);
    // Pieces are hashed in the order they came, so those left are the newest.
    changed_.wait(hold, [this, leavePieces] {
        return queued_.size() + (busy_ ? 1 : 0) <= leavePieces;
    });
}

Digest TrailingHasher::Finish() {
    Stop();
    return hash_.Finish();
}

void TrailingHasher::Stop() {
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

void TrailingHasher::Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty()) {
            return;  // stopping, and all is hashed
        }
        const std::pair<const unsigned char*, std::size_t> piece = queued_.front();
        queued_.pop_front();
        busy_ = true;
        hold.unlock();
        hash_.Update(piece.first, piece.second);
        hold.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace netproto
