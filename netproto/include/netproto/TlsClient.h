// TLS for the client side of the exchange: the one platform seam between Exchange and the
// system's TLS. posix/TlsClient.cpp implements it with OpenSSL, win32/TlsClient.cpp with the
// platform's own; CMake picks the file. Exchange stays one code path for plain and TLS: it
// connects the beast::tcp_stream, hands it to a TlsClient, and from then on reads and writes
// through the client (see TlsStream.h, which gives Beast the stream it expects).
//
// What an implementation must provide:
// - All its network I/O goes through the tcp_stream it was made over, with the stream's own
//   asynchronous operations. The exchange sets the stream's expiry before every operation, so
//   every read and write ends at the exchange's deadline; and a cancel from another thread
//   closes that stream's socket on the exchange's thread, which must make any pending
//   handshake, read, write or shutdown complete with an error.
// - AsyncHandshake: TLS 1.2 at least. Verifies the daemon's certificate chain against the CA
//   file only, when one was given (PEM; it must be the chain's trust anchor), else against the
//   system's store, and the certificate's subjectAltName against `host` (a DNS name, or an IP
//   address when `host` is one). Nothing is sent to the daemon but the handshake before it
//   succeeded. A certificate that does not verify completes with kCertificateNotVerified,
//   any other failure with the error that caused it; detail() then says why, for logs.
// - AsyncReadSome / AsyncWriteSome: at least one byte of one buffer, as Asio's read_some and
//   write_some do; the end of the stream (a close_notify or a close) as net::error::eof.
// - AsyncShutdown: sends close_notify; may end early with an error, which the exchange ignores.
// - Every handler is called exactly once, through the io_context (never from inside the call
//   that started the operation), on the thread that runs it.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace netproto {

class TlsClient {
public:
    using Done = std::function<void(boost::system::error_code)>;
    using Transferred = std::function<void(boost::system::error_code, std::size_t)>;

    virtual ~TlsClient() = default;

    virtual void AsyncHandshake(const std::string& host, Done done) = 0;
    virtual void AsyncReadSome(boost::asio::mutable_buffer buffer, Transferred done) = 0;
    virtual void AsyncWriteSome(boost::asio::const_buffer buffer, Transferred done) = 0;
    virtual void AsyncShutdown(Done done) = 0;
    // Why the last handshake failed; empty while none did.
    virtual std::string detail() const = 0;
};

// The error a handshake completes with when the daemon's certificate does not verify (chain or
// host name).
boost::system::error_code CertificateNotVerified();

// A TLS client over the connected `stream`, which must outlive it, trusting `caFile` alone or,
// when it is empty, the system's store. Null, with `error` set, when TLS can't be used: the CA
// file can't be read, or this build has no TLS.
std::unique_ptr<TlsClient> MakeTlsClient(boost::beast::tcp_stream& stream, const std::string& caFile,
                                         std::string& error);

}  // namespace netproto
