// The daemon's side of request authentication: freshness, signature and replay. Safe to use
// from several threads at once (one lock around the replay cache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "netproto/Protocol.h"
#include "netproto/Secret.h"

namespace netproto {

// Nonces seen recently, bounded in time and in size. An entry lives while its timestamp is
// within the clock skew of now (older requests are refused as stale anyway). When the cache is
// full the entry with the oldest timestamp goes, and from then on no request signed at or before
// that time is admitted: a nonce that fell out can't come back.
class ReplayCache {
public:
    ReplayCache(std::int64_t skewSeconds, std::size_t capacity);

    // True, and remembers the nonce, when it is new and `timestamp` is above the floor left by
    // evictions; false for a replay. `now` drives expiry.
    bool Admit(const std::string& nonce, std::int64_t timestamp, std::int64_t now);
    std::size_t size() const;

private:
    void Expire(std::int64_t now);

    const std::int64_t skew_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_set<std::string> nonces_;           // guarded by mutex_
    std::multimap<std::int64_t, std::string> byTime_;  // guarded by mutex_
    std::int64_t floor_ = INT64_MIN;                   // guarded by mutex_
};

enum class AuthResult {
    Accepted,
    Missing,       // a header is absent
    Malformed,     // a header is present but can't be read
    Stale,         // the timestamp is outside the clock skew
    BadSignature,  // the signature does not match the key of the app id and user id it names
    Replayed,      // the nonce was seen already
};
const char* ToString(AuthResult result);

// The protocol's headers as they arrived; an absent header is empty.
struct RequestAuthHeaders {
    std::string app;
    std::string user;
    std::string timestamp;
    std::string nonce;
    std::string contentHash;
    std::string signature;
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
                    std::size_t replayEntries = 100000);

    // The checks that need no key: every header present and readable, the timestamp fresh.
    AuthResult CheckHeaders(const RequestAuthHeaders& headers, std::int64_t now) const;
    // The whole check, made from the headers alone, so a request is refused before its body
    // is read: the signature, in constant time, under the key derived for the app id and user
    // id the request names. A request that passes has its nonce remembered and `verified`
    // filled; one with a bad signature leaves the replay cache alone. The body must then be
    // checked against headers.contentHash as it arrives.
    AuthResult Verify(const std::string& method, const std::string& path,
                      std::uint64_t contentLength, const RequestAuthHeaders& headers,
                      std::int64_t now, VerifiedRequest& verified);

private:
    const Secret master_;
    const std::int64_t skew_;
    ReplayCache replays_;
};

}  // namespace netproto
