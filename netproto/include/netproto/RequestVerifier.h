// The daemon's side of request authentication: freshness, signature and replay. Safe to use
// from several threads at once (one lock around the replay cache; the nonce store is safe too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "netproto/KeyGenerations.h"
#include "netproto/NonceStore.h"
#include "netproto/ReplayCache.h"
#include "netproto/Protocol.h"
#include "netproto/Secret.h"

namespace netproto {

enum class AuthResult {
    Accepted,
    Missing,       // a header is absent
    Malformed,     // a header is present but can't be read
    Stale,         // the timestamp is outside the clock skew, or before the replay memory began
    BadSignature,  // the signature does not match the key of the app id and user id it names
    Revoked,       // signed with a key of the user's that an older generation issued
    Replayed,      // the nonce was seen already
    Throttled,     // the user's share of the replay cache is full (HTTP 429)
    Unavailable,   // the nonce store can't be asked (HTTP 503); nothing is carried out
};
const char* ToString(AuthResult result);

// The protocol's headers as they arrived; an absent header is empty.
struct RequestAuthHeaders {
    std::string app;
    std::string user;
    std::string timestamp;
    std::string nonce;
    std::string contentHash;  // absent when streamed: the trailer vouches for the body
    std::string signature;
    bool streamed = false;    // chunked, with the body's length in kBodyLengthHeader
};

// Who a request that passed comes from, and the key that signs its answer.
struct VerifiedRequest {
    std::string appId;
    std::string userId;
    Secret key;
};

class RequestVerifier {
public:
    RequestVerifier(Secret master, std::int64_t skewSeconds = kDefaultClockSkewSeconds,
                    std::int64_t futureSeconds = kDefaultFutureSkewSeconds,
                    std::size_t replayEntriesPerUser = kDefaultReplayEntriesPerUser);
    // With nonces recorded in `nonces`, which must outlive the verifier.
    RequestVerifier(Secret master, NonceStore& nonces,
                    std::int64_t skewSeconds = kDefaultClockSkewSeconds,
                    std::int64_t futureSeconds = kDefaultFutureSkewSeconds);

    // Keys of the form issued before are accepted too, for users still at generation 0, until
    // this is turned off. Set before the verifier is shared.
    void AcceptLegacyKeys(bool accept) { acceptLegacy_ = accept; }
    // Each user's key generation from `generations`, which must outlive the verifier; without
    // it every user is at generation 0. Set before the verifier is shared.
    void UseKeyGenerations(KeyGenerations& generations) { generations_ = &generations; }

    // The checks that need no key: every header present and readable, the timestamp fresh.
    AuthResult CheckHeaders(const RequestAuthHeaders& headers, std::int64_t now) const;
    // The whole check, made from the headers alone, so a request is refused before its body
    // is read: the signature, in constant time, under the key derived for the app id and user
    // id the request names and that user's current key generation (or the old form's key, while
    // accepted, for a user at generation 0). A request that passes has its nonce remembered
    // and `verified` filled; one with a bad signature leaves the replay cache alone. A key of
    // an older generation is told apart as Revoked. The body must then be
    // checked as it arrives: against headers.contentHash, or when streamed against the
    // trailer's SignBody.
    AuthResult Verify(const std::string& method, const std::string& path,
                      std::uint64_t contentLength, const RequestAuthHeaders& headers,
                      std::int64_t now, VerifiedRequest& verified);

private:
    const Secret master_;
    const std::int64_t skew_;
    const std::int64_t future_;
    std::unique_ptr<ReplayCache> ownNonces_;  // when no store was given
    NonceStore* nonces_;
    bool acceptLegacy_ = true;
    KeyGenerations* generations_ = nullptr;
};

}  // namespace netproto
