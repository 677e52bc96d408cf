#include "ReadAhead.h"

#include <algorithm>

namespace storagesvc {

ReadAhead::ReadAhead(FileReader& file, std::uint64_t size, std::size_t chunkBytes)
    : file_(file), left_(size) {
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunkBytes));
    chunks_[0].resize(first);
    if (size > chunkBytes) {
        chunks_[1].resize(chunkBytes);
        // The worker's pieces are the chunks themselves; it reads into the one it is handed.
        worker_ = std::make_unique<piecework::PieceWorker>(
            [this](const unsigned char* piece, std::size_t length) {
                const int chunk = piece == chunks_[0].data() ? 0 : 1;
                read_[chunk] = file_.read(chunks_[chunk].data(), length);
                return read_[chunk] > 0;
            });
    }
    ReadNext();
}

ReadAhead::~ReadAhead() = default;

void ReadAhead::ReadNext() {
    if (left_ == 0) {
        return;
    }
    std::vector<unsigned char>& chunk = chunks_[filling_];
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.size()));
    left_ -= want;
    asked_[filling_] = want;
    pending_ = true;
    if (worker_) {
        worker_->Add(chunk.data(), want);
    } else {
        read_[filling_] = file_.read(chunk.data(), want);
    }
}

bool ReadAhead::Next(const unsigned char*& bytes, std::size_t& length) {
    if (!pending_ || (worker_ && !worker_->Settle())) {
        return false;
    }
    pending_ = false;
    const int ready = filling_;
    if (read_[ready] <= 0) {
        return false;
    }
    // A short read leaves the rest of what it was asked for to the chunks after it.
    left_ += asked_[ready] - static_cast<std::size_t>(read_[ready]);
    bytes = chunks_[ready].data();
    length = static_cast<std::size_t>(read_[ready]);
    filling_ = 1 - ready;
    ReadNext();
    return true;
}

}  // namespace storagesvc
