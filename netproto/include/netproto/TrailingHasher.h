// The SHA-256 of a body, made on a thread of its own a little behind the reading or writing of
// it, so that hashing and the socket overlap instead of taking turns: a large body then costs
// about the longer of the two rather than their sum. Small bodies are hashed on the caller's
// thread; the thread starts only once the body has passed kThreadFrom bytes. Used from one
// thread; the bytes handed to Add must stay as they are until a CatchUp that leaves none of
// them, or Finish, has returned.
#pragma once

#include <cstddef>
#include <memory>

#include "netproto/Crypto.h"
#include "piecework/PieceWorker.h"

namespace netproto {

class TrailingHasher {
public:
    static constexpr std::size_t kThreadFrom = std::size_t{1} << 20;

    TrailingHasher() = default;
    TrailingHasher(const TrailingHasher&) = delete;
    TrailingHasher& operator=(const TrailingHasher&) = delete;

    // Hashes these bytes after all that came before.
    void Add(const unsigned char* bytes, std::size_t length);
    // Returns once every piece added is hashed but the `leavePieces` newest: the others are
    // read no more (with 0, none is).
    void CatchUp(std::size_t leavePieces = 0);
    Digest Finish();

private:
    Sha256Hasher hash_;  // on the worker's thread while there is one, else on the caller's
    std::size_t added_ = 0;
    std::unique_ptr<piecework::PieceWorker> worker_;  // last: gone before the hash
};

}  // namespace netproto
