// A TLS client over the platform's Schannel (SSPI), on byte buffers only: no socket, so the Asio
// adapter (SchannelStream.h) decides when to read and write. TLS 1.2, the newest SCHANNEL_CRED
// offers (Wine 8 has no 1.3); no renegotiation. Schannel checks no certificate here; the caller
// checks the peer's (ServerCertificate.h) before trusting it. One thread at a time.
#pragma once

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace netproto::win32 {

// Errors from Schannel, by their SECURITY_STATUS.
const boost::system::error_category& SchannelCategory();
boost::system::error_code SchannelError(SECURITY_STATUS status);

class SchannelEngine {
public:
    SchannelEngine() = default;
    ~SchannelEngine();
    SchannelEngine(const SchannelEngine&) = delete;
    SchannelEngine& operator=(const SchannelEngine&) = delete;

    // Where the next bytes from the peer go, and how many came.
    boost::asio::mutable_buffer InputSpace();
    void Received(std::size_t bytes);

    // Takes the handshake as far as the bytes received allow, naming the server `host` (SNI).
    // Appends to `out` what must be sent next; `done` once the handshake is over, after which
    // the bytes that followed it wait for Decrypt.
    boost::system::error_code Handshake(const std::string& host, std::vector<unsigned char>& out,
                                        bool& done);

    // Decrypts the records received so far into plaintext; `needInput` when a record is still
    // incomplete (or nothing is left).
    boost::system::error_code Decrypt(bool& needInput);
    std::size_t plainAvailable() const { return plain_.size() - plainStart_; }
    std::size_t TakePlain(const boost::asio::mutable_buffer& into);
    // The peer sent its close_notify.
    bool closed() const { return closed_; }
    bool hasInput() const { return inUsed_ != 0; }

    // Appends to `out` the records of `length` plaintext bytes.
    boost::system::error_code Encrypt(const unsigned char* data, std::size_t length,
                                      std::vector<unsigned char>& out);
    // The largest plaintext of one record.
    std::size_t maxRecord() const { return sizes_.cbMaximumMessage; }

    // Appends the close_notify alert to `out`.
    boost::system::error_code Shutdown(std::vector<unsigned char>& out);

    // The certificate the server presented, its sent chain in its store; null before the
    // handshake. The caller frees it (CertFreeCertificateContext).
    PCCERT_CONTEXT PeerCertificate() const;

private:
    boost::system::error_code Acquire();
    void Consume(const SecBuffer& extra);

    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    SecPkgContext_StreamSizes sizes_{};
    std::vector<unsigned char> in_;  // bytes from the peer not yet used: in_[0, inUsed_)
    std::size_t inUsed_ = 0;
    std::vector<unsigned char> plain_;  // decrypted, not yet taken: plain_[plainStart_, size)
    std::size_t plainStart_ = 0;
    bool closed_ = false;
};

}  // namespace netproto::win32
