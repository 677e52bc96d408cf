/*
 * Turns bytes from the peer into handshake replies and then plaintext, and plaintext into TLS
 * records, with all data passing through memory buffers. The caller reads into InputSpace, reports
 * the count to Received, and calls Handshake until it is done, Decrypt after that. Both work on
 * the same input buffer and keep the bytes that follow what they used, so data arriving right
 * behind the handshake isn't lost. Decrypt moves plaintext to a second buffer, which TakePlain
 * empties. Encrypt depends on the record sizes that the end of the handshake stores.
 */
#include "SchannelEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace netproto::win32 {

using boost::system::error_code;

namespace {

// Boost's category has a protected non-virtual destructor; nothing deletes through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SchannelErrors final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "schannel"; }
    std::string message(int value) const override {
        switch (static_cast<SECURITY_STATUS>(value)) {
        case SEC_E_INTERNAL_ERROR: return "TLS internal error (is libgnutls there for Wine?)";
        case SEC_E_ILLEGAL_MESSAGE: return "TLS: the peer sent an illegal message";
        case SEC_E_DECRYPT_FAILURE: return "TLS: a record did not decrypt";
        case SEC_E_ALGORITHM_MISMATCH: return "TLS: no protocol or cipher in common";
        case SEC_E_MESSAGE_ALTERED: return "TLS: a record was altered";
        case SEC_I_RENEGOTIATE: return "TLS: the peer asked to renegotiate";
        default: break;
        }
        char text[48];
        // Failure statuses are negative as int; the cast to DWORD prints them in their usual form,
        // so -2146893048 reads 0x80090308.
        std::snprintf(text, sizeof text, "TLS error 0x%08lx",
                      static_cast<unsigned long>(static_cast<DWORD>(value)));
        return text;
    }
};
#pragma GCC diagnostic pop

constexpr std::size_t kReadSpace = 16 * 1024 + 512;  // a whole record and then some
// More than any handshake flight or record needs: a peer that sends more without completing
// one is refused rather than buffered without end.
constexpr std::size_t kMostPending = 1024 * 1024;

// Schannel allocates the handshake's output; this hands it back.
struct OutputToken {
    // Starts out null because ISC_REQ_ALLOCATE_MEMORY has Schannel supply the memory. It stays
    // null when there is nothing to send, which AppendTo and the destructor both allow for.
    SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};
    ~OutputToken() {
        if (buffer.pvBuffer != nullptr) {
            FreeContextBuffer(buffer.pvBuffer);
        }
    }
    void AppendTo(std::vector<unsigned char>& out) const {
        const auto* bytes = static_cast<const unsigned char*>(buffer.pvBuffer);
        if (bytes != nullptr) {
            out.insert(out.end(), bytes, bytes + buffer.cbBuffer);
        }
    }
};

constexpr unsigned long kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                        ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                        ISC_REQ_MANUAL_CRED_VALIDATION;

}  // namespace

const boost::system::error_category& SchannelCategory() {
    // One instance for the whole process: categories like this one are compared by address, so a
    // second object would make equal errors differ.
    static const SchannelErrors category;
    return category;
}

error_code SchannelError(SECURITY_STATUS status) {
    return error_code(static_cast<int>(status), SchannelCategory());
}

SchannelEngine::~SchannelEngine() {
    // The context was made from the credentials, so it goes first. The flags tell which handles
    // were really obtained.
    if (haveContext_) {
        DeleteSecurityContext(&context_);
    }
    if (haveCredentials_) {
        FreeCredentialsHandle(&credentials_);
    }
}

boost::asio::mutable_buffer SchannelEngine::InputSpace() {
    // Grows the buffer only when less than kReadSpace (16896 bytes) is free. With 16896 bytes of
    // room and 100 in use, 16796 are free, so it becomes 16996. The resize may move the memory, so
    // a buffer returned earlier must not be used after another call.
    if (in_.size() - inUsed_ < kReadSpace) {
        in_.resize(inUsed_ + kReadSpace);
    }
    return boost::asio::buffer(in_.data() + inUsed_, in_.size() - inUsed_);
}

// The clamp keeps inUsed_ within in_, which the subtraction in InputSpace relies on.
void SchannelEngine::Received(std::size_t bytes) { inUsed_ += std::min(bytes, in_.size() - inUsed_); }

// Keeps only the bytes Schannel left unused, which are the last of those it was given.
void SchannelEngine::Consume(const SecBuffer& extra) {
    // The position is worked out from the count alone: with 500 bytes held and 120 extra, bytes
    // 380 to 499 move to the front and inUsed_ becomes 120. The two ranges may overlap, hence
    // memmove. A buffer of another type means that all the input was used.
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer != 0 && extra.cbBuffer <= inUsed_) {
        std::memmove(in_.data(), in_.data() + (inUsed_ - extra.cbBuffer), extra.cbBuffer);
        inUsed_ = extra.cbBuffer;
    } else {
        inUsed_ = 0;
    }
}

error_code SchannelEngine::Acquire() {
    // The certificate is checked by the caller, against its own roots.
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    // SCH_CRED_NO_DEFAULT_CREDS keeps Schannel from picking a client certificate by itself.
    settings.dwFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    char package[] = UNISP_NAME_A;
    const SECURITY_STATUS status =
        AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                  nullptr, nullptr, &credentials_, nullptr);
    if (status != SEC_E_OK) {
        return SchannelError(status);
    }
    haveCredentials_ = true;
    return {};
}

error_code SchannelEngine::Handshake(const std::string& host, std::vector<unsigned char>& out,
                                     bool& done) {
    done = false;
    if (!haveCredentials_) {
        if (const error_code error = Acquire()) {
            return error;
        }
    }
    // The API wants a mutable char pointer, so it gets a copy of the name.
    std::string target = host;
    // The first call makes the context and returns with the hello. Later calls go round as long as
    // unused input remains, so several server messages that came in one read are handled together
    // and their replies gather in `out`.
    for (;;) {
        if (haveContext_ && inUsed_ == 0) {
            return {};  // the server's next message has yet to come
        }
        SecBuffer input[2] = {
            {static_cast<unsigned long>(inUsed_), SECBUFFER_TOKEN, in_.data()},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inputDesc{SECBUFFER_VERSION, 2, input};
        OutputToken token;
        SecBufferDesc outputDesc{SECBUFFER_VERSION, 1, &token.buffer};
        unsigned long attributes = 0;
        // The first call passes no context and no input and receives the new context; later calls
        // pass that context and the peer's bytes.
        const SECURITY_STATUS status = InitializeSecurityContextA(
            &credentials_, haveContext_ ? &context_ : nullptr, &target[0], kContextFlags, 0, 0,
            haveContext_ ? &inputDesc : nullptr, 0, haveContext_ ? nullptr : &context_,
            &outputDesc, &attributes, nullptr);
        // Nothing is consumed here: the next call offers the same bytes again with the new ones
        // behind them.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            // More of the server's message is needed.
            return inUsed_ > kMostPending ? SchannelError(SEC_E_ILLEGAL_MESSAGE) : error_code();
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            return SchannelError(status);
        }
        // Noted before haveContext_ changes, since the steps below still need to know which kind
        // of call this was.
        const bool first = !haveContext_;
        haveContext_ = true;
        token.AppendTo(out);
        // The first call was given no input, so input[1] says nothing about what was used.
        if (!first) {
            Consume(input[1]);
        }
        if (status == SEC_E_OK) {
            // Encrypt and maxRecord work from these sizes, so the handshake is not reported done
            // without them.
            const SECURITY_STATUS sized =
                QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
            if (sized != SEC_E_OK) {
                return SchannelError(sized);
            }
            done = true;
            return {};
        }
        if (first) {
            return {};  // the hello goes out before anything can come back
        }
    }
}

error_code SchannelEngine::Decrypt(bool& needInput) {
    needInput = false;
    // Stops after the first record that yields plaintext and leaves later records in in_ for the
    // next call. A record without plaintext, such as an empty one, sends the loop on to the next.
    while (inUsed_ != 0 && !closed_) {
        // DecryptMessage needs four buffers: it takes the ciphertext in the first and rewrites the
        // types to mark header, data, trailer and any extra bytes.
        SecBuffer buffers[4] = {{static_cast<unsigned long>(inUsed_), SECBUFFER_DATA, in_.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (inUsed_ > kMostPending) {
                return SchannelError(SEC_E_ILLEGAL_MESSAGE);
            }
            break;
        }
        // The peer's close_notify ends the stream, so bytes after it are dropped and closed()
        // turns true.
        if (status == SEC_I_CONTEXT_EXPIRED) {
            closed_ = true;
            inUsed_ = 0;
            return {};
        }
        if (status != SEC_E_OK) {
            return SchannelError(status);  // renegotiation included: this client has no use for it
        }
        const SecBuffer* extra = nullptr;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer != 0) {
                // Decrypted in place, inside in_: taken before the extra bytes move.
                if (plainStart_ == plain_.size()) {
                    plain_.clear();
                    plainStart_ = 0;
                }
                const auto* bytes = static_cast<const unsigned char*>(buffer.pvBuffer);
                plain_.insert(plain_.end(), bytes, bytes + buffer.cbBuffer);
            } else if (buffer.BufferType == SECBUFFER_EXTRA) {
                extra = &buffer;
            }
        }
        if (extra != nullptr) {
            Consume(*extra);
        } else {
            inUsed_ = 0;
        }
        if (plainAvailable() != 0) {
            return {};
        }
    }
    // Reached when the input ran out, a record is incomplete or the peer had closed already. Only
    // the first two ask for more bytes.
    needInput = !closed_;
    return {};
}

std::size_t SchannelEngine::TakePlain(const boost::asio::mutable_buffer& into) {
    const std::size_t count = std::min(into.size(), plainAvailable());
    // With nothing to copy, either pointer may be null, which memcpy does not allow.
    if (count != 0) {
        std::memcpy(into.data(), plain_.data() + plainStart_, count);
    }
    plainStart_ += count;
    return count;
}

error_code SchannelEngine::Encrypt(const unsigned char* data, std::size_t length,
                                   std::vector<unsigned char>& out) {
    // The size stays zero until Handshake has finished; without this check the loop below would
    // take pieces of zero bytes and never end.
    if (sizes_.cbMaximumMessage == 0) {
        return SchannelError(SEC_E_INVALID_HANDLE);  // no handshake yet
    }
    while (length != 0) {
        // With a cbMaximumMessage of 16384, 40000 bytes become records of 16384, 16384 and 7232.
        const std::size_t piece = std::min<std::size_t>(length, sizes_.cbMaximumMessage);
        const std::size_t start = out.size();
        out.resize(start + sizes_.cbHeader + piece + sizes_.cbTrailer);
        // Taken after the resize, which may have moved the memory; `start` is an offset for the
        // same reason.
        unsigned char* record = out.data() + start;
        std::memcpy(record + sizes_.cbHeader, data, piece);
        // Encryption happens in place, so header, data and trailer must lie next to each other in
        // the order they are sent.
        SecBuffer buffers[4] = {
            {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, record + sizes_.cbHeader},
            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes_.cbHeader + piece},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
        if (status != SEC_E_OK) {
            // Drops the record that failed; the complete ones before it stay in `out`.
            out.resize(start);
            return SchannelError(status);
        }
        // The trailer may come out shorter than its room.
        out.resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        data += piece;
        length -= piece;
    }
    return {};
}

error_code SchannelEngine::Shutdown(std::vector<unsigned char>& out) {
    if (!haveContext_) {
        return {};
    }
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    // Closing takes two steps: the token only tells the context to shut down, and the
    // InitializeSecurityContextA call after it produces the alert's bytes.
    SECURITY_STATUS status = ApplyControlToken(&context_, &controlDesc);
    if (status != SEC_E_OK) {
        return SchannelError(status);
    }
    OutputToken token;
    SecBufferDesc outputDesc{SECBUFFER_VERSION, 1, &token.buffer};
    unsigned long attributes = 0;
    status = InitializeSecurityContextA(&credentials_, &context_, nullptr, kContextFlags, 0, 0,
                                        nullptr, 0, nullptr, &outputDesc, &attributes, nullptr);
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED) {
        return SchannelError(status);
    }
    token.AppendTo(out);
    return {};
}

PCCERT_CONTEXT SchannelEngine::PeerCertificate() const {
    if (!haveContext_) {
        return nullptr;
    }
    PCCERT_CONTEXT certificate = nullptr;
    auto* context = const_cast<CtxtHandle*>(&context_);
    // A failed query also gives null, which CheckServerCertificate refuses just as it does a
    // missing certificate.
    if (QueryContextAttributesA(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
        SEC_E_OK) {
        return nullptr;
    }
    return certificate;
}

}  // namespace netproto::win32
