// TLS for the exchange through OpenSSL, by way of Asio's SSL stream over the exchange's own
// tcp_stream, so that its expiry and closing still govern every operation.
#include "netproto/TlsClient.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <utility>

namespace netproto {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using boost::system::error_code;

// One TLS session over a transport it doesn't own. The handshake puts the expected host on the
// native handle, so OpenSSL checks it together with the chain; reads, writes and shutdown then
// pass through Asio's stream, and detail_ keeps the reason for a failed handshake.
class OpenSslClient final : public TlsClient {
public:
    OpenSslClient(boost::beast::tcp_stream& transport, ssl::context context)
        : context_(std::move(context)), stream_(transport, context_) {}

    void AsyncHandshake(const std::string& host, Done done) override {
        SSL* handle = stream_.native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        error_code notAddress;
        net::ip::make_address(host, notAddress);
        bool named = false;
        if (!notAddress) {
            named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
        } else {
            // A wildcard must fill its whole label: "*" can match, "w*" can't.
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            // The name goes out as SNI too, for a daemon behind a proxy that serves several.
            named = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
                    SSL_ctrl(handle, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                             const_cast<char*>(host.c_str())) == 1;
        }
        // Without an expected name OpenSSL would check the chain alone and accept a certificate
        // issued for another host, so the handshake isn't started.
        if (!named) {
            detail_ = "the host name '" + host + "' can't be checked";
            // Posted, because a handler must not run inside the call that started the operation.
            net::post(stream_.get_executor(),
                      [done = std::move(done)] { done(CertificateNotVerified()); });
            return;
        }
        stream_.async_handshake(ssl::stream_base::client,
                                [this, done = std::move(done)](error_code error) {
            if (!error) {
                done(error);
                return;
            }
            // Tells a rejected certificate from other failures. A timeout before any certificate
            // was checked leaves X509_V_OK here, so its own error is passed on and the exchange
            // can report it as timed out.
            const long verified = SSL_get_verify_result(stream_.native_handle());
            if (verified != X509_V_OK) {
                detail_ = std::string("certificate not verified: ") +
                          X509_verify_cert_error_string(verified);
                done(CertificateNotVerified());
                return;
            }
            detail_ = error.message();
            done(error);
        });
    }

    void AsyncReadSome(net::mutable_buffer buffer, Transferred done) override {
        // With eof, ReadSomeBody lets the parser decide: a body still unfinished becomes
        // partial_message.
        stream_.async_read_some(buffer, [done = std::move(done)](error_code error, std::size_t n) {
            // A peer that closes without close_notify ends the stream as well: every answer
            // is framed and signed, so a cut one is found out regardless.
            done(error == ssl::error::stream_truncated ? net::error::eof : error, n);
        });
    }

    void AsyncWriteSome(net::const_buffer buffer, Transferred done) override {
        stream_.async_write_some(buffer, std::move(done));
    }

    void AsyncShutdown(Done done) override { stream_.async_shutdown(std::move(done)); }

    std::string detail() const override { return detail_; }

private:
    // Declared before stream_, which is built from it.
    ssl::context context_;
    ssl::stream<boost::beast::tcp_stream&> stream_;
    std::string detail_;
};

}  // namespace

// The context is fully set up before the client is made, since the SSL handle takes its settings
// from the context on creation.
std::unique_ptr<TlsClient> MakeTlsClient(boost::beast::tcp_stream& stream, const std::string& caFile,
                                         std::string& error) {
    ssl::context context(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    // Makes the client's handshake fail when the chain doesn't verify; OpenSSL's default would let
    // it succeed.
    context.set_verify_mode(ssl::verify_peer);
    error_code failure;
    if (caFile.empty()) {
        context.set_default_verify_paths(failure);
        if (failure) {
            error = "the system's certificate store can't be used: " + failure.message();
            return nullptr;
        }
    } else {
        // The system's store isn't loaded in this branch, so a chain that ends at a public
        // authority passes only if caFile holds its anchor.
        context.load_verify_file(caFile, failure);
        if (failure) {
            error = "ca_file " + caFile + " can't be read as PEM certificates: " +
                    failure.message();
            return nullptr;
        }
    }
    return std::make_unique<OpenSslClient>(stream, std::move(context));
}

}  // namespace netproto
