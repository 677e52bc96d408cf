// The exchange protocol's names and signatures, shared by the client (Exchange.h) and the
// daemon. README.md beside this folder describes the protocol as a whole. Every function is
// pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netproto/Secret.h"

namespace netproto {

inline constexpr char kUserHeader[] = "X-Revaduzor-User";
inline constexpr char kTimestampHeader[] = "X-Revaduzor-Timestamp";
inline constexpr char kNonceHeader[] = "X-Revaduzor-Nonce";
inline constexpr char kSignatureHeader[] = "X-Revaduzor-Signature";
// Honoured only by a daemon started with --enable-faults.
inline constexpr char kFaultHeader[] = "X-Revaduzor-Fault";

// A request signed this far from the daemon's clock, either way, is still fresh.
inline constexpr std::int64_t kDefaultClockSkewSeconds = 300;
// Random bytes per nonce; the daemon takes 16 to 64 (32 to 128 hex digits).
inline constexpr std::size_t kNonceBytes = 16;

// A target or service name: 1 to 64 of A-Z a-z 0-9 . _ -, so it fits a path unescaped.
bool IsServiceName(std::string_view name);
// "/v1/<target>/<service>" for names that pass IsServiceName.
std::string RequestPath(std::string_view target, std::string_view service);

// The user id travels percent-encoded (every byte but A-Z a-z 0-9 - . _ ~), so any 8-bit id
// fits a header. DecodeUser fails for a bad escape or an empty result.
std::string EncodeUser(std::string_view userId);
bool DecodeUser(std::string_view encoded, std::string& userId);

// What a request signature covers; every field is exactly as it travels.
struct RequestFields {
    std::string method;     // "POST"
    std::string path;       // RequestPath(...)
    std::string user;       // EncodeUser(...)
    std::string timestamp;  // unix seconds, decimal
    std::string nonce;      // hex
    std::string bodyHash;   // hex SHA-256 of the body
};

// One field per line, in the order of RequestFields, after the line "revaduzor-request-v1".
// No field can hold a line end, so the string is unambiguous.
std::string CanonicalRequest(const RequestFields& fields);
// Hex HMAC-SHA256 of the canonical string.
std::string SignRequest(const Secret& secret, const RequestFields& fields);

// The answer's trailer signature binds the answer to the request it answers: hex
// HMAC-SHA256 over "revaduzor-answer-v1", the request's signature, the status and the hex
// SHA-256 of the answer body, one per line.
std::string SignAnswer(const Secret& secret, std::string_view requestSignature, int status,
                       std::string_view bodyHash);

// A fresh hex nonce from the secure generator.
std::string NewNonce();

// Unix seconds as the protocol writes them; false for anything but 1 to 18 decimal digits.
bool ParseTimestamp(std::string_view text, std::int64_t& seconds);
// Hex of 32 to 128 digits.
bool IsNonce(std::string_view text);

}  // namespace netproto
