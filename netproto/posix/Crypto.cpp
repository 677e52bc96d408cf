// The crypto seam on POSIX: OpenSSL's libcrypto.
#include "netproto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace netproto {

namespace {

// libcrypto frees its tables from an exit handler by default, while threads of a host that is
// exiting may still be signing a request: it is told to keep them for the process's life.
void KeepLibcryptoUntilExit() {
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    static_cast<void>(initialised);
}

}  // namespace

struct Sha256Hasher::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    KeepLibcryptoUntilExit();
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 could not be started");
    }
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(const void* data, std::size_t length) {
    if (length != 0 && EVP_DigestUpdate(state_->context, data, length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Digest Sha256Hasher::Finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

Digest HmacSha256(std::string_view key, const void* data, std::size_t length) {
    KeepLibcryptoUntilExit();
    if (key.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error("HMAC key too long");
    }
    Digest digest{};
    unsigned int size = 0;
    // An empty message still needs a valid pointer.
    static const unsigned char nothing = 0;
    const auto* bytes = length == 0 ? &nothing : static_cast<const unsigned char*>(data);
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, length,
             digest.data(), &size) == nullptr ||
        size != digest.size()) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return digest;
}

void RandomBytes(unsigned char* bytes, std::size_t length) {
    KeepLibcryptoUntilExit();
    while (length > 0) {
        const int piece = length > 4096 ? 4096 : static_cast<int>(length);
        if (RAND_bytes(bytes, piece) != 1) {
            throw std::runtime_error("no secure random bytes");
        }
        bytes += piece;
        length -= static_cast<std::size_t>(piece);
    }
}

}  // namespace netproto
