/*
 * Checks that a request was signed with its user's key, is recent and has not been seen before.
 * Verify first has CheckHeaders look at form and time, then derives the user's key from the master
 * and tries it on the signature, and only then hands the nonce to the store. A signature that
 * fails is tried against a bounded number of older keys, which can turn BadSignature into Revoked
 * but never into Accepted.
 */
#include "netproto/RequestVerifier.h"

#include "netproto/Crypto.h"

#include <functional>

namespace netproto {

namespace {

// Older generations looked at to tell a revoked key from a wrong one; only the log line
// differs, so a bounded few are enough.
constexpr std::uint64_t kRevokedGenerationsChecked = 16;

// Whether `signs` holds for a key the user had before `generation`: one of the last few
// generations, or the old form's (that of generation 0).
bool SignedByRevokedKey(const Secret& master, const std::string& appId, const std::string& userId,
                        std::uint64_t generation, const std::function<bool(const Secret&)>& signs) {
    if (generation == 0) {
        return false;
    }
    const std::uint64_t oldest =
        generation > kRevokedGenerationsChecked ? generation - kRevokedGenerationsChecked : 0;
    // Goes from the newest old key down: generation 20 tries 19 to 4, generation 3 tries 2, 1 and
    // 0. Comparing before the decrement ends the loop at 0 without trying a wrapped value.
    for (std::uint64_t older = generation; older-- > oldest;) {
        if (signs(DeriveUserKey(master, appId, userId, older))) {
            return true;
        }
    }
    return signs(DeriveLegacyUserKey(master, appId, userId));
}

}  // namespace

const char* ToString(AuthResult result) {
    switch (result) {
    case AuthResult::Accepted: return "accepted";
    case AuthResult::Missing: return "missing";
    case AuthResult::Malformed: return "malformed";
    case AuthResult::Stale: return "stale";
    case AuthResult::BadSignature: return "bad-signature";
    case AuthResult::Revoked: return "revoked";
    case AuthResult::Replayed: return "replayed";
    case AuthResult::Throttled: return "too many requests of this user";
    case AuthResult::Unavailable: return "the nonce store is unavailable";
    }
    return "unknown";
}

// The store forgets after skewSeconds, the same limit CheckHeaders sets for old timestamps, so a
// nonce is kept as long as its request would pass. nonces_ points to what ownNonces_ holds, so
// ownNonces_ must be declared first.
RequestVerifier::RequestVerifier(Secret master, std::int64_t skewSeconds,
                                 std::int64_t futureSeconds, std::size_t replayEntriesPerUser)
    : master_(std::move(master)),
      skew_(skewSeconds),
      future_(futureSeconds),
      ownNonces_(std::make_unique<ReplayCache>(skewSeconds, replayEntriesPerUser)),
      nonces_(ownNonces_.get()) {}

// The store is borrowed and must outlive the verifier.
RequestVerifier::RequestVerifier(Secret master, NonceStore& nonces, std::int64_t skewSeconds,
                                 std::int64_t futureSeconds)
    : master_(std::move(master)), skew_(skewSeconds), future_(futureSeconds), nonces_(&nonces) {}

// Accepted means only that form and time are right; no key has been tried. An empty app id passes,
// an empty user does not.
AuthResult RequestVerifier::CheckHeaders(const RequestAuthHeaders& headers, std::int64_t now) const {
    if (headers.user.empty() || headers.timestamp.empty() || headers.nonce.empty() ||
        (headers.contentHash.empty() && !headers.streamed) || headers.signature.empty()) {
        return AuthResult::Missing;
    }
    if (headers.streamed && !headers.contentHash.empty()) {
        return AuthResult::Malformed;  // one body, one way of vouching for it
    }
    std::int64_t timestamp = 0;
    std::string app;
    std::string user;
    if (!ParseTimestamp(headers.timestamp, timestamp) || !IsNonce(headers.nonce) ||
        (!headers.streamed && !IsLowerHex(headers.contentHash, 64)) ||
        !IsLowerHex(headers.signature, 64) ||
        !DecodeId(headers.app, app) || !DecodeId(headers.user, user) || user.empty()) {
        return AuthResult::Malformed;
    }
    // Both ends are included: with skew 300 and future 60, a request at now 1000 may be stamped
    // 700 to 1060.
    if (timestamp < now - skew_ || timestamp > now + future_) {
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
    // The ids go in as the headers spell them, escapes included, since the signature covers that
    // spelling and not the decoded ids.
    const RequestFields fields{method,        path,
                               headers.app,   headers.user,
                               headers.timestamp, headers.nonce,
                               std::to_string(contentLength), headers.contentHash,
                               headers.streamed};
    const auto signs = [&](const Secret& candidate) {
        return ConstantTimeEqual(SignRequest(candidate, fields), headers.signature);
    };
    const std::uint64_t generation = generations_ ? generations_->Current(appId, userId) : 0;
    Secret key = DeriveUserKey(master_, appId, userId, generation);
    bool passed = signs(key);
    // Only a user still at generation 0 may use the old key; raising the generation shuts it out.
    // `key` is replaced so that `verified` receives the one that signed.
    if (!passed && generation == 0 && acceptLegacy_) {
        key = DeriveLegacyUserKey(master_, appId, userId);
        passed = signs(key);
    }
    if (!passed) {
        return SignedByRevokedKey(master_, appId, userId, generation, signs)
                   ? AuthResult::Revoked
                   : AuthResult::BadSignature;
    }
    std::int64_t timestamp = 0;
    ParseTimestamp(headers.timestamp, timestamp);
    // Kept per user, by the decoded ids (one id spelt with other escapes is the same user),
    // the app id's length first so that no two pairs make one name.
    const std::string user = std::to_string(appId.size()) + ":" + appId + userId;
    // Comes after the signature check, so a request not signed with the user's key neither uses up
    // the share nor marks a nonce as seen.
    switch (nonces_->Admit(user, headers.nonce, timestamp, now)) {
    case NonceStore::Verdict::Admitted: break;
    case NonceStore::Verdict::Replayed: return AuthResult::Replayed;
    case NonceStore::Verdict::Full: return AuthResult::Throttled;
    case NonceStore::Verdict::Unknown: return AuthResult::Stale;
    case NonceStore::Verdict::Unavailable: return AuthResult::Unavailable;
    }
    // Filled only here, so a refused request leaves `verified` as it was.
    verified.appId = std::move(appId);
    verified.userId = std::move(userId);
    verified.key = std::move(key);
    return AuthResult::Accepted;
}

}  // namespace netproto
