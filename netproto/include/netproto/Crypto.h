// The crypto seam: SHA-256, HMAC-SHA256, hex, constant-time comparison and secure random
// bytes. One implementation file per platform (libcrypto on POSIX, CNG on Windows); the
// rest of netproto and the daemon see only this header. Every function may be called from
// any thread; failures of the platform's crypto library throw std::runtime_error.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace netproto {

using Digest = std::array<unsigned char, 32>;

// SHA-256 over bytes that arrive in pieces. One object per message; not shared by threads.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void Update(const void* data, std::size_t length);
    // Ends the message; the hasher may not be updated afterwards.
    Digest Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Digest Sha256(const void* data, std::size_t length);
Digest HmacSha256(std::string_view key, const void* data, std::size_t length);

// Fills `bytes` from the operating system's secure generator.
void RandomBytes(unsigned char* bytes, std::size_t length);

// Lower-case hex.
std::string Hex(const void* data, std::size_t length);
inline std::string Hex(const Digest& digest) { return Hex(digest.data(), digest.size()); }
// False for an odd length or a character that is not a hex digit (either case).
bool FromHex(std::string_view hex, std::vector<unsigned char>& bytes);

// Equal contents, in a time that depends on the lengths only, not on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace netproto
