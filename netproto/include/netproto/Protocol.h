// The exchange protocol's names and signatures, shared by the client (Exchange.h) and the
// daemon. README.md beside this folder describes the protocol as a whole. Every function is
// pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netproto/Secret.h"

namespace netproto {

inline constexpr char kAppHeader[] = "X-Revaduzor-App";
inline constexpr char kUserHeader[] = "X-Revaduzor-User";
inline constexpr char kTimestampHeader[] = "X-Revaduzor-Timestamp";
inline constexpr char kNonceHeader[] = "X-Revaduzor-Nonce";
inline constexpr char kContentHashHeader[] = "X-Revaduzor-Content-SHA256";
inline constexpr char kSignatureHeader[] = "X-Revaduzor-Signature";
// A streamed request (chunked): its length in the header, the signature of its body in the
// trailer.
inline constexpr char kBodyLengthHeader[] = "X-Revaduzor-Body-Length";
inline constexpr char kBodySignatureHeader[] = "X-Revaduzor-Body-Signature";
// How the answer's body is digested for its signature: a request offers kAnswerFormPieces, and
// an answer in that form says so; an answer without the field is in the whole form.
inline constexpr char kAnswerFormHeader[] = "X-Revaduzor-Answer-Form";
inline constexpr char kAnswerFormPieces[] = "pieces-v1";
// In an answer's trailer in place of its signature: the daemon could not send the whole answer
// (kAnswerFailedStorage: the store's read of the file failed after the header went out).
inline constexpr char kAnswerFailedHeader[] = "X-Revaduzor-Answer-Failed";
inline constexpr char kAnswerFailedStorage[] = "storage";
// Honoured only by a daemon started with --enable-faults.
inline constexpr char kFaultHeader[] = "X-Revaduzor-Fault";

// A request signed this far behind the daemon's clock is still fresh; ahead of it, only this
// little, so that nonces need not be kept long.
inline constexpr std::int64_t kDefaultClockSkewSeconds = 300;
inline constexpr std::int64_t kDefaultFutureSkewSeconds = 30;
// Nonces the daemon keeps per user (app id and user id) within the window.
inline constexpr std::size_t kDefaultReplayEntriesPerUser = 20000;
// Random bytes per nonce: exactly 32 lower-case hex digits on the wire.
inline constexpr std::size_t kNonceBytes = 16;
// App ids and user ids longer than this can't name their folders; the store answers them
// with status 3, and no key is issued for them.
inline constexpr std::size_t kMostIdBytes = 255;

// A target or service name: 1 to 64 of A-Z a-z 0-9 . _ -, so it fits a path unescaped.
bool IsServiceName(std::string_view name);
// "/v1/<target>/<service>" for names that pass IsServiceName.
std::string RequestPath(std::string_view target, std::string_view service);

// App ids and user ids travel percent-encoded (every byte but A-Z a-z 0-9 - . _ ~, escapes in
// upper-case hex), so any 8-bit id fits a header. DecodeId fails for a bad escape; an empty
// text decodes to an empty id.
std::string EncodeId(std::string_view id);
bool DecodeId(std::string_view encoded, std::string& id);

// A user's key: HMAC-SHA256 under the daemon's master key of "revaduzor-user-key-v2\n" then
// each id as its length in decimal, ":" and its raw bytes, then the key generation in decimal,
// so no two (app id, user id, generation) make one text. The operator bumps a user's generation
// to revoke its keys. The 32 bytes are the key; a key file holds them as 64 hex digits.
Secret DeriveUserKey(const Secret& master, std::string_view appId, std::string_view userId,
                     std::uint64_t generation = 0);
// The key issued before: HMAC-SHA256 of "revaduzor-user-key-v1\n" + app id + "\n" + user id.
// A line end inside an id lets two pairs share it; still accepted while the daemon is told to.
Secret DeriveLegacyUserKey(const Secret& master, std::string_view appId, std::string_view userId);
// Reads a user key file: 64 hex digits, less trailing line ends. The error never holds the key.
bool LoadUserKeyFile(const std::string& path, Secret& key, std::string& error);

// What a request signature covers; every field is exactly as it travels. A streamed request
// signs no digest in its header: its body is vouched for by the trailer's SignBody.
struct RequestFields {
    std::string method;         // "POST"
    std::string path;           // RequestPath(...)
    std::string app;            // EncodeId(app id)
    std::string user;           // EncodeId(user id)
    std::string timestamp;      // unix seconds, decimal without leading zeros
    std::string nonce;          // 32 lower-case hex digits
    std::string contentLength;  // the body's length, decimal without leading zeros
    std::string contentHash;    // lower-case hex SHA-256 of the body; empty when streamed
    bool streamed = false;
};

// One field per line, in the order of RequestFields, after the line "revaduzor-request-v2";
// a streamed request's after "revaduzor-request-v3", without the digest's line. No field can
// hold a line end, so the string is unambiguous.
std::string CanonicalRequest(const RequestFields& fields);
// Lower-case hex HMAC-SHA256 of the canonical string under the user's key.
std::string SignRequest(const Secret& key, const RequestFields& fields);

// The answer body's digest: one SHA-256 over it (kWhole), or the pieces form of
// PiecewiseHasher.h (kPieces), which both sides hash on several threads.
enum class AnswerForm { kWhole, kPieces };

// The answer's trailer signature binds the answer to the request it answers: hex
// HMAC-SHA256 over "revaduzor-answer-v1" (the whole form) or "revaduzor-answer-v2" (the pieces
// form), the request's signature, the status and the hex digest of the answer body, one per
// line.
std::string SignAnswer(const Secret& secret, std::string_view requestSignature, int status,
                       std::string_view bodyHash, AnswerForm form = AnswerForm::kWhole);

// The trailer of a streamed request vouches for its body, bound to the request: hex
// HMAC-SHA256 over "revaduzor-body-v1", the request's signature and the hex SHA-256 of the
// body, one per line.
std::string SignBody(const Secret& secret, std::string_view requestSignature,
                     std::string_view bodyHash);

// A session's nonce: `session` and `counter` (below 2^48) as 16 lower-case hex digits each.
std::string SessionNonce(std::uint64_t session, std::uint64_t counter);
// A fresh hex nonce: this process's session, drawn once from the secure generator, and its
// next request counter.
std::string NewNonce();

// Unix seconds as the protocol writes them; false for anything but 1 to 18 decimal digits
// without a leading zero ("0" itself is read).
bool ParseTimestamp(std::string_view text, std::int64_t& seconds);
// A body length as the signed text holds it: decimal, no leading zero, at most 19 digits.
bool ParseLength(std::string_view text, std::uint64_t& length);
// Exactly `digits` lower-case hex digits.
bool IsLowerHex(std::string_view text, std::size_t digits);
// Exactly 32 lower-case hex digits.
bool IsNonce(std::string_view text);

}  // namespace netproto
