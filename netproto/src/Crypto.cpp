// The platform-independent half of the crypto seam.
#include "netproto/Crypto.h"

namespace netproto {

// Hashes a buffer in one go through the platform's Sha256Hasher; a length of 0 gives the digest of
// the empty message.
Digest Sha256(const void* data, std::size_t length) {
    Sha256Hasher hasher;
    hasher.Update(data, length);
    return hasher.Finish();
}

// Two lower-case digits per byte, high half first: 0xAF becomes "af".
std::string Hex(const void* data, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {

// The digit's value, 0 to 15, in either case ('b' and 'B' give 11), or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// Decodes into a local vector and swaps it in at the end, so `bytes` is unchanged on failure.
// Empty input succeeds with no bytes.
bool FromHex(std::string_view hex, std::vector<unsigned char>& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    std::vector<unsigned char> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // "1f" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    bytes.swap(out);
    return true;
}

// Unequal lengths return at once; for equal ones the loop visits each position wherever the first
// difference lies.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A bit once set stays set: 'a' against 'b' leaves 0x03, whatever follows.
        difference = static_cast<unsigned char>(
            difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    }
    return difference == 0;
}

}  // namespace netproto
