// The daemon's TLS: version 1.3, or 1.2 with forward secrecy and an AEAD cipher; a client that
// offers nothing else gets no handshake. With OpenSSL as the client, which can offer one suite
// at a time.
#include "TlsFixture.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <openssl/ssl.h>

namespace {

using namespace daemontest;

// Whether a client offering only `suite` (TLS 1.2), or TLS 1.3 alone when it is empty, completes
// a handshake with the daemon on `port`.
bool Handshakes(std::uint16_t port, const std::string& suite) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ssl::context context(net::ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();
    if (suite.empty()) {
        SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    } else {
        SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION);
        EXPECT_EQ(SSL_CTX_set_cipher_list(native, suite.c_str()), 1) << suite;
    }
    net::ssl::stream<net::ip::tcp::socket> stream(ioc, context);
    stream.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    boost::system::error_code error;
    stream.handshake(net::ssl::stream_base::client, error);
    return !error;
}

TEST_F(TlsDaemonTest, OnlySuitesWithForwardSecrecyAndAeadAreAccepted) {
    const struct {
        const char* certificate;
        const char* suite;
        bool accepted;
    } cases[] = {
        {"server", "", true},  // TLS 1.3
        {"server", "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"server", "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"server", "ECDHE-ECDSA-AES128-SHA", false},     // CBC with SHA-1
        {"server", "ECDHE-ECDSA-AES256-SHA384", false},  // CBC
        {"rsa-server", "ECDHE-RSA-AES256-GCM-SHA384", true},
        {"rsa-server", "AES128-GCM-SHA256", false},  // no forward secrecy
        {"rsa-server", "AES128-SHA", false},
        {"rsa-server", "AES256-SHA256", false},
        {"rsa-server", "ECDHE-RSA-AES128-SHA", false},
    };
    std::string running;
    for (const auto& c : cases) {
        if (running != c.certificate) {
            daemon_.Stop();
            ASSERT_NO_FATAL_FAILURE(StartDaemon(false, Certificate(c.certificate)));
            running = c.certificate;
        }
        EXPECT_EQ(Handshakes(port(), c.suite), c.accepted)
            << c.certificate << " " << (*c.suite != '\0' ? c.suite : "TLS 1.3");
    }
}

}  // namespace
