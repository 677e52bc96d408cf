#include "netproto/PiecewiseHasher.h"

#include <algorithm>
#include <thread>

namespace netproto {

namespace {

// More lanes than this outrun any socket; fewer than cores leave room for the rest.
constexpr unsigned kMostLanes = 4;

}  // namespace

bool PiecewiseHasher::Lane::Hash(const unsigned char* bytes, std::size_t length) {
    current->Update(bytes, length);
    inPiece += length;
    if (inPiece == kPiece) {
        ended.push_back(current->Finish());
        current = std::make_unique<Sha256Hasher>();
        inPiece = 0;
    }
    return true;
}

PiecewiseHasher::PiecewiseHasher()
    : lanes_(std::clamp(std::thread::hardware_concurrency(), 1u, kMostLanes)) {}

PiecewiseHasher::~PiecewiseHasher() = default;

void PiecewiseHasher::Add(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        // Up to the end of the piece these bytes begin in, which one lane hashes whole.
        const std::size_t piece = added_ / kPiece;
        const std::size_t take = std::min(length, kPiece - added_ % kPiece);
        Lane& lane = lanes_[piece % lanes_.size()];
        if (workers_.empty() && added_ + take > kThreadFrom && lanes_.size() > 1) {
            for (Lane& each : lanes_) {
                workers_.push_back(std::make_unique<piecework::PieceWorker>(
                    [&each](const unsigned char* part, std::size_t size) {
                        return each.Hash(part, size);
                    }));
            }
        }
        if (workers_.empty()) {
            lane.Hash(bytes, take);
        } else {
            workers_[piece % lanes_.size()]->Add(bytes, take);
        }
        added_ += take;
        bytes += take;
        length -= take;
    }
}

void PiecewiseHasher::CatchUp() {
    for (const auto& worker : workers_) {
        worker->Settle();
    }
}

Digest PiecewiseHasher::Finish() {
    workers_.clear();  // every piece hashed, the threads gone
    const std::size_t pieces = (added_ + kPiece - 1) / kPiece;
    Sha256Hasher whole;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        Lane& lane = lanes_[piece % lanes_.size()];
        const std::size_t turn = piece / lanes_.size();
        if (turn == lane.ended.size()) {
            lane.ended.push_back(lane.current->Finish());  // the last piece, shorter
        }
        whole.Update(lane.ended[turn].data(), lane.ended[turn].size());
    }
    return whole.Finish();
}

}  // namespace netproto
