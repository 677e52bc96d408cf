// The pieces form of an answer's digest: the SHA-256 of the SHA-256s of each piece in turn,
// whatever the threads, the lanes or the way the bytes are handed over.
#include "netproto/PiecewiseHasher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using netproto::Hex;
using netproto::PiecewiseHasher;

// The definition, computed plainly.
std::string PiecesDigest(const std::string& body, std::size_t size) {
    std::string digests;
    for (std::size_t at = 0; at < size; at += PiecewiseHasher::kPiece) {
        const netproto::Digest piece =
            netproto::Sha256(body.data() + at, std::min(PiecewiseHasher::kPiece, size - at));
        digests.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    return Hex(netproto::Sha256(digests.data(), digests.size()));
}

TEST(PiecewiseHasher, GivesTheDigestOfItsPiecesHoweverTheBytesCome) {
    const std::size_t piece = PiecewiseHasher::kPiece;
    std::string body(5 * PiecewiseHasher::kThreadFrom + 12345, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 131 % 251);
    }
    const auto bytes = [&body](std::size_t at) {
        return reinterpret_cast<const unsigned char*>(body.data()) + at;
    };
    // Empty, inside one piece, on a piece's edge either side, past where threads start.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, piece - 1, piece,
                                   piece + 1, 4 * piece, body.size()}) {
        // Handed over as a socket reads it, across pieces' edges, or all at once.
        for (const std::size_t handed : {std::size_t{65536}, piece / 3 + 7, body.size()}) {
            for (const bool catchUp : {false, true}) {
                PiecewiseHasher hasher;
                for (std::size_t at = 0; at < size; at += handed) {
                    hasher.Add(bytes(at), std::min(handed, size - at));
                    if (catchUp) {
                        hasher.CatchUp();
                    }
                }
                EXPECT_EQ(Hex(hasher.Finish()), PiecesDigest(body, size))
                    << size << " bytes handed over " << handed << " at a time"
                    << (catchUp ? ", caught up" : "");
            }
        }
    }
    // One buffer reused for every piece, as the daemon's, with CatchUp before each reuse.
    std::string reused(1 << 20, '\0');
    PiecewiseHasher hasher;
    for (std::size_t at = 0; at < body.size(); at += reused.size()) {
        const std::size_t n = std::min(reused.size(), body.size() - at);
        reused.assign(body, at, n);
        hasher.Add(reinterpret_cast<const unsigned char*>(reused.data()), n);
        hasher.CatchUp();
    }
    EXPECT_EQ(Hex(hasher.Finish()), PiecesDigest(body, body.size()));
}

}  // namespace
