/*
 * Builds the texts that are signed and reads back the fields that arrive with them. A user's key
 * comes from the master secret by an HMAC over the ids, and each signature is an HMAC over a
 * version line and newline-ended fields. Body and answer signatures take in the request's
 * signature, which ties them to that one request. The parsers write their result only on success.
 * The nonce session and counter are the only state kept between calls.
 */
#include "netproto/Protocol.h"

#include "netproto/Crypto.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace netproto {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Mac(const Secret& secret, const std::string& text) {
    return Hex(HmacSha256(secret.bytes(), text.data(), text.size()));
}

}  // namespace

// One to 64 of the unreserved characters without '~', so a name can go into RequestPath unescaped
// and cannot hold a '/'.
bool IsServiceName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!IsUnreserved(u) || u == '~') {
            return false;
        }
    }
    return true;
}

std::string RequestPath(std::string_view target, std::string_view service) {
    std::string path = "/v1/";
    path.append(target).append("/").append(service);
    return path;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes; "a/b" gives
// "a%2Fb". Upper-case digits give each id one spelling here.
std::string EncodeId(std::string_view id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    for (const char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (IsUnreserved(u)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 0x0f]);
        }
    }
    return out;
}

// Also takes lower-case escapes and escapes of plain characters, so "%41" and "A" decode to the
// same id. Code that tells users apart must therefore compare the decoded form.
bool DecodeId(std::string_view encoded, std::string& id) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto u = static_cast<unsigned char>(encoded[i]);
        if (u == '%') {
            // Both digits must lie inside the text: "%4" stops here, while "%41" has size 3 and
            // passes at i = 0.
            if (i + 2 >= encoded.size()) {
                return false;
            }
            const int high = HexDigit(encoded[i + 1]);
            const int low = HexDigit(encoded[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (IsUnreserved(u)) {
            out.push_back(encoded[i]);
        } else {
            return false;
        }
    }
    id.swap(out);
    return true;
}

// The length before each id keeps pairs apart: "ab" and "c" give "2:ab1:c", while "a" and "bc"
// give "1:a2:bc". The generation comes last, so raising it yields a new key from the same master.
Secret DeriveUserKey(const Secret& master, std::string_view appId, std::string_view userId,
                     std::uint64_t generation) {
    std::string text = "revaduzor-user-key-v2\n";
    for (const std::string_view id : {appId, userId}) {
        text.append(std::to_string(id.size())).push_back(':');
        text.append(id);
    }
    text.append(std::to_string(generation));
    const Digest key = HmacSha256(master.bytes(), text.data(), text.size());
    return Secret{std::string(key.begin(), key.end())};
}

Secret DeriveLegacyUserKey(const Secret& master, std::string_view appId, std::string_view userId) {
    std::string text = "revaduzor-user-key-v1\n";
    text.append(appId).push_back('\n');
    text.append(userId);
    const Digest key = HmacSha256(master.bytes(), text.data(), text.size());
    return Secret{std::string(key.begin(), key.end())};
}

bool LoadUserKeyFile(const std::string& path, Secret& key, std::string& error) {
    Secret text;
    if (!LoadSecretFile(path, text, error)) {
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!IsLowerHex(text.bytes(), 64) || !FromHex(text.bytes(), bytes)) {
        error = "key file " + path + " holds no user key (64 lower-case hex digits)";
        return false;
    }
    key = Secret{std::string(bytes.begin(), bytes.end())};
    std::fill(bytes.begin(), bytes.end(), 0);
    return true;
}

// Field order, closing newlines and the first line are all part of what is signed; change one and
// existing signatures stop matching. A streamed request leaves out the hash and has its own first
// line, so neither form can pass for the other.
std::string CanonicalRequest(const RequestFields& fields) {
    std::string text = fields.streamed ? "revaduzor-request-v3\n" : "revaduzor-request-v2\n";
    for (const std::string* field :
         {&fields.method, &fields.path, &fields.app, &fields.user, &fields.timestamp,
          &fields.nonce, &fields.contentLength}) {
        text.append(*field).push_back('\n');
    }
    if (!fields.streamed) {
        text.append(fields.contentHash).push_back('\n');
    }
    return text;
}

std::string SignRequest(const Secret& secret, const RequestFields& fields) {
    return Mac(secret, CanonicalRequest(fields));
}

std::string SignBody(const Secret& secret, std::string_view requestSignature,
                     std::string_view bodyHash) {
    std::string text = "revaduzor-body-v1\n";
    text.append(requestSignature).push_back('\n');
    text.append(bodyHash).push_back('\n');
    return Mac(secret, text);
}

// Status and form are signed too, so an answer signed as 200 does not verify as 404, nor one form
// as the other.
std::string SignAnswer(const Secret& secret, std::string_view requestSignature, int status,
                       std::string_view bodyHash, AnswerForm form) {
    std::string text =
        form == AnswerForm::kPieces ? "revaduzor-answer-v2\n" : "revaduzor-answer-v1\n";
    text.append(requestSignature).push_back('\n');
    text.append(std::to_string(status)).push_back('\n');
    text.append(bodyHash).push_back('\n');
    return Mac(secret, text);
}

// Sixteen digits each for session and counter, plus the closing NUL, make 33. The mask leaves the
// counter's top four digits zero, the mark by which ReplayCache knows such a nonce: counter 5 ends
// the text in "0000000000000005".
std::string SessionNonce(std::uint64_t session, std::uint64_t counter) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(session),
                  static_cast<unsigned long long>(counter & ((std::uint64_t{1} << 48) - 1)));
    return text;
}

std::string NewNonce() {
    // One session a process, drawn at random, and a counter: the daemon then keeps a window
    // per session rather than every nonce, however fast the requests come.
    static const std::uint64_t session = [] {
        unsigned char bytes[8];
        RandomBytes(bytes, sizeof bytes);
        std::uint64_t value = 0;
        for (const unsigned char b : bytes) {
            value = value << 8 | b;
        }
        return value;
    }();
    static std::atomic<std::uint64_t> counter{0};
    // The first value is 1, since ReplayCache does not read a zero low half as a counter. The
    // atomic step gives each thread a different value.
    return SessionNonce(session, ++counter);
}

bool ParseTimestamp(std::string_view text, std::int64_t& seconds) {
    // Eighteen digits cannot overflow a signed 64-bit value. Leading zeros are refused, so "0"
    // passes and "007" does not.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    seconds = value;
    return true;
}

bool ParseLength(std::string_view text, std::uint64_t& length) {
    // Nineteen digits reach at most 9999999999999999999, below the unsigned 64-bit limit, so the
    // sum cannot wrap.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    length = value;
    return true;
}

bool IsLowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool IsNonce(std::string_view text) { return IsLowerHex(text, 2 * kNonceBytes); }

}  // namespace netproto
