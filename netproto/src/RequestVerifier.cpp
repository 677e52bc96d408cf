#include "netproto/RequestVerifier.h"

#include "netproto/Crypto.h"

namespace netproto {

ReplayCache::ReplayCache(std::int64_t skewSeconds, std::size_t capacity)
    : skew_(skewSeconds), capacity_(capacity == 0 ? 1 : capacity) {}

void ReplayCache::Expire(std::int64_t now) {
    while (!byTime_.empty() && byTime_.begin()->first < now - skew_) {
        nonces_.erase(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
}

bool ReplayCache::Admit(const std::string& nonce, std::int64_t timestamp, std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Expire(now);
    if (timestamp <= floor_ || nonces_.count(nonce) != 0) {
        return false;
    }
    while (nonces_.size() >= capacity_) {
        const auto oldest = byTime_.begin();
        if (oldest->first >= timestamp) {
            // Everything kept is newer; evicting it would raise the floor above this request.
            return false;
        }
        floor_ = oldest->first;
        nonces_.erase(oldest->second);
        byTime_.erase(oldest);
    }
    nonces_.insert(nonce);
    byTime_.emplace(timestamp, nonce);
    return true;
}

std::size_t ReplayCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nonces_.size();
}

const char* ToString(AuthResult result) {
    switch (result) {
    case AuthResult::Accepted: return "accepted";
    case AuthResult::Missing: return "missing";
    case AuthResult::Malformed: return "malformed";
    case AuthResult::Stale: return "stale";
    case AuthResult::BadSignature: return "bad-signature";
    case AuthResult::Replayed: return "replayed";
    }
    return "unknown";
}

RequestVerifier::RequestVerifier(Secret master, std::int64_t skewSeconds, std::size_t replayEntries)
    : master_(std::move(master)), skew_(skewSeconds), replays_(skewSeconds, replayEntries) {}

AuthResult RequestVerifier::CheckHeaders(const RequestAuthHeaders& headers, std::int64_t now) const {
    if (headers.user.empty() || headers.timestamp.empty() || headers.nonce.empty() ||
        headers.contentHash.empty() || headers.signature.empty()) {
        return AuthResult::Missing;
    }
    std::int64_t timestamp = 0;
    std::string app;
    std::string user;
    if (!ParseTimestamp(headers.timestamp, timestamp) || !IsNonce(headers.nonce) ||
        !IsLowerHex(headers.contentHash, 64) || !IsLowerHex(headers.signature, 64) ||
        !DecodeId(headers.app, app) || !DecodeId(headers.user, user) || user.empty()) {
        return AuthResult::Malformed;
    }
    if (timestamp < now - skew_ || timestamp > now + skew_) {
        return AuthResult::Stale;
    }
    return AuthResult::Accepted;
}

AuthResult RequestVerifier::Verify(const std::string& method, const std::string& path,
                                   std::uint64_t contentLength, const RequestAuthHeaders& headers,
                                   std::int64_t now, VerifiedRequest& verified) {
    const AuthResult early = CheckHeaders(headers, now);
    if (early != AuthResult::Accepted) {
        return early;
    }
    std::string appId;
    std::string userId;
    DecodeId(headers.app, appId);
    DecodeId(headers.user, userId);
    Secret key = DeriveUserKey(master_, appId, userId);
    const RequestFields fields{method,        path,
                               headers.app,   headers.user,
                               headers.timestamp, headers.nonce,
                               std::to_string(contentLength), headers.contentHash};
    if (!ConstantTimeEqual(SignRequest(key, fields), headers.signature)) {
        return AuthResult::BadSignature;
    }
    std::int64_t timestamp = 0;
    ParseTimestamp(headers.timestamp, timestamp);
    if (!replays_.Admit(headers.nonce, timestamp, now)) {
        return AuthResult::Replayed;
    }
    verified.appId = std::move(appId);
    verified.userId = std::move(userId);
    verified.key = std::move(key);
    return AuthResult::Accepted;
}

}  // namespace netproto
