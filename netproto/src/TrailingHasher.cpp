/*
 * Hashes a byte stream on the calling thread while it is short, then through a piece worker once
 * the running total passes kThreadFrom.
 */
#include "netproto/TrailingHasher.h"

namespace netproto {

void TrailingHasher::Add(const unsigned char* bytes, std::size_t length) {
    if (length == 0) {
        return;
    }
    added_ += length;
    if (!worker_) {
        // added_ already counts this call, so the Add that crosses the limit goes to the worker
        // whole.
        if (added_ <= kThreadFrom) {
            hash_.Update(bytes, length);
            return;
        }
        worker_ = std::make_unique<piecework::PieceWorker>(
            [this](const unsigned char* piece, std::size_t size) {
                hash_.Update(piece, size);
                return true;
            });
    }
    worker_->Add(bytes, length);
}

void TrailingHasher::CatchUp(std::size_t leavePieces) {
    if (worker_) {
        worker_->Settle(leavePieces);
    }
}

Digest TrailingHasher::Finish() {
    worker_.reset();  // every piece hashed, the thread gone
    return hash_.Finish();
}

}  // namespace netproto
