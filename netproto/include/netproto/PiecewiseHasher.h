// The digest of a body in pieces: SHA-256 over the SHA-256 of each kPiece bytes of the body in
// turn (the last piece shorter; no piece at all for an empty body). One SHA-256 over a large
// body is bound by one core; the pieces here are hashed at once on a few threads ("lanes", lane
// k taking every k-th piece), so hashing keeps up with the socket on either side. The digest is
// the same whatever the lanes, the threads or the way the body is handed over. Small bodies are
// hashed on the caller's thread. Used from one thread; the bytes handed to Add must stay as they
// are until a CatchUp or Finish has returned.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "netproto/Crypto.h"
#include "piecework/PieceWorker.h"

namespace netproto {

class PiecewiseHasher {
public:
    static constexpr std::size_t kPiece = std::size_t{256} << 10;
    static constexpr std::size_t kThreadFrom = std::size_t{1} << 20;

    PiecewiseHasher();
    ~PiecewiseHasher();
    PiecewiseHasher(const PiecewiseHasher&) = delete;
    PiecewiseHasher& operator=(const PiecewiseHasher&) = delete;

    // Hashes these bytes after all that came before.
    void Add(const unsigned char* bytes, std::size_t length);
    // Returns once every byte added is hashed: none of them is read any more.
    void CatchUp();
    Digest Finish();

private:
    // Every lanes_-th piece, in order: the digests of those it ended and the one it is in.
    struct Lane {
        std::unique_ptr<Sha256Hasher> current = std::make_unique<Sha256Hasher>();
        std::size_t inPiece = 0;
        std::vector<Digest> ended;
        bool Hash(const unsigned char* bytes, std::size_t length);
    };

    std::vector<Lane> lanes_;
    std::size_t added_ = 0;
    std::vector<std::unique_ptr<piecework::PieceWorker>> workers_;  // one per lane, once started
};

}  // namespace netproto
