// The crypto seam on Windows: CNG (bcrypt.dll).
#include "netproto/Crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace netproto {

namespace {

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and so are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// One provider per process and kind, opened on first use; CNG allows them on any thread.
BCRYPT_ALG_HANDLE Provider(bool hmac) {
    struct Providers {
        BCRYPT_ALG_HANDLE plain = nullptr;
        BCRYPT_ALG_HANDLE keyed = nullptr;
        Providers() {
            if (!Succeeded(BCryptOpenAlgorithmProvider(&plain, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                !Succeeded(BCryptOpenAlgorithmProvider(&keyed, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                       BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
                throw std::runtime_error("CNG has no SHA-256");
            }
        }
        ~Providers() {
            BCryptCloseAlgorithmProvider(plain, 0);
            BCryptCloseAlgorithmProvider(keyed, 0);
        }
    };
    // Initialised once even when several threads arrive together. If the constructor throws, the
    // static stays uninitialised and the next call tries again.
    static const Providers providers;
    return hmac ? providers.keyed : providers.plain;
}

// Feeds the data in pieces because CNG takes a 32-bit length while size_t may be wider: 2.5 GiB
// goes in as 1 GiB, 1 GiB and 0.5 GiB. A zero length makes no call at all, so `data` isn't read
// then.
void HashData(BCRYPT_HASH_HANDLE hash, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::size_t most = 1u << 30;
        const ULONG piece = static_cast<ULONG>(length > most ? most : length);
        // BCryptHashData does not write through its input pointer.
        if (!Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(bytes), piece, 0))) {
            throw std::runtime_error("SHA-256 failed");
        }
        bytes += piece;
        length -= piece;
    }
}

}  // namespace

struct Sha256Hasher::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        // Still null when BCryptCreateHash failed: the constructor throws, and the already built
        // state_ is destroyed with no hash to free.
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
    }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    // With no buffer given for the hash object, CNG allocates it and BCryptDestroyHash frees it.
    if (!Succeeded(BCryptCreateHash(Provider(false), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 could not be started");
    }
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(const void* data, std::size_t length) {
    HashData(state_->hash, data, length);
}

// The hash was not created as reusable, so after this call it takes no more data and can't be
// finished a second time.
Digest Sha256Hasher::Finish() {
    Digest digest{};
    if (!Succeeded(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

Digest HmacSha256(std::string_view key, const void* data, std::size_t length) {
    // Keeps the cast of the key's size to ULONG below from losing bits.
    if (key.size() > (1u << 30)) {
        throw std::runtime_error("HMAC key too long");
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    // CNG hashes a key longer than the block itself, as HMAC requires.
    auto* keyBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    if (!Succeeded(BCryptCreateHash(Provider(true), &hash, nullptr, 0, keyBytes,
                                    static_cast<ULONG>(key.size()), 0))) {
        throw std::runtime_error("HMAC-SHA256 could not be started");
    }
    Digest digest{};
    // `hash` is a bare handle with no owner, so the failing path has to destroy it before the
    // exception goes on.
    try {
        HashData(hash, data, length);
        if (!Succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
            throw std::runtime_error("HMAC-SHA256 failed");
        }
    } catch (...) {
        BCryptDestroyHash(hash);
        throw;
    }
    BCryptDestroyHash(hash);
    return digest;
}

void RandomBytes(unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        // At most 64 KiB a call: 150000 bytes are filled as 65536, 65536 and 18928.
        const ULONG piece = length > 65536 ? 65536 : static_cast<ULONG>(length);
        // The system-preferred flag requires the algorithm handle to be null.
        if (!Succeeded(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            throw std::runtime_error("no secure random bytes");
        }
        bytes += piece;
        length -= piece;
    }
}

}  // namespace netproto
