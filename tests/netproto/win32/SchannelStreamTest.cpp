// The Schannel stream against a Linux TLS server on loopback (`openssl s_server -rev`, started
// by the tls_echo_server fixture with the tls_certificates' server.pem), which answers each
// line with the line reversed.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "SchannelStream.h"
#include "netproto/AsioAwait.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using netproto::Await;
using netproto::win32::SchannelStream;
using Stream = SchannelStream<beast::tcp_stream>;

const std::string kDir = REVADUZOR_TLS_DIR;  // the certificates
const std::string kServerDir = REVADUZOR_TLS_ECHO_DIR;

// The TLS 1.2 server's port, or with "port-tls11" the TLS 1.1 one's.
unsigned short ServerPort(const std::string& which = "port") {
    std::ifstream file(kServerDir + "/" + which);
    unsigned short port = 0;
    file >> port;
    return port;
}

// The server serves one connection at a time: each test holds one, closed at its end.
error_code Connect(net::io_context& ioc, Stream& stream, const std::string& which = "port") {
    const net::ip::tcp::endpoint server(net::ip::make_address("127.0.0.1"), ServerPort(which));
    stream.next_layer().expires_after(std::chrono::seconds(20));
    return Await(ioc, [&](auto handler) {
               stream.next_layer().async_connect(server, std::move(handler));
           }).error;
}

error_code Handshake(net::io_context& ioc, Stream& stream, const std::string& host,
                     const std::string& caFile) {
    return Await(ioc, [&](auto handler) {
               stream.async_handshake(host, caFile, std::move(handler));
           }).error;
}

class SchannelStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ServerPort(), 0) << "no TLS echo server port in " << kServerDir;
    }

    // Connected, and the handshake done with the right CA and name.
    void Open() {
        ASSERT_FALSE(Connect(ioc, stream));
        const error_code error = Handshake(ioc, stream, "localhost", kDir + "/ca.pem");
        ASSERT_FALSE(error) << error.message();
    }

    net::io_context ioc;
    Stream stream{ioc};
};

std::string Reversed(std::string line) {
    std::reverse(line.begin(), line.end());
    return line;
}

TEST_F(SchannelStreamTest, LinesGoAndComeBackAcrossManyRecordsWhileBothWaysAreBusy) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Lines of every length from a byte to several records' worth of a write, 200 KiB in all.
    std::string sent;
    std::string expected;
    for (std::size_t i = 0; sent.size() < 200 * 1024; ++i) {
        std::string line;
        for (std::size_t j = 0; j < (i * 977) % 9000 + 1; ++j) {
            line += static_cast<char>('a' + (i + j) % 26);
        }
        sent += line + "\n";
        expected += Reversed(line) + "\n";
    }
    std::string received(expected.size(), '\0');
    // Written and read at once: the server answers as it reads, so neither side waits for
    // the other to finish.
    error_code writeError = net::error::would_block;
    error_code readError = net::error::would_block;
    stream.next_layer().expires_after(std::chrono::seconds(30));
    ioc.restart();
    net::async_write(stream, net::buffer(sent),
                     [&](error_code error, std::size_t) { writeError = error; });
    net::async_read(stream, net::buffer(received),
                    [&](error_code error, std::size_t) { readError = error; });
    ioc.run();
    ASSERT_FALSE(writeError) << writeError.message();
    ASSERT_FALSE(readError) << readError.message();
    EXPECT_TRUE(received == expected);

    // close_notify out; the server's answer ends the stream.
    const auto shut = Await(ioc, [&](auto handler) { stream.async_shutdown(std::move(handler)); });
    EXPECT_FALSE(shut.error) << shut.error.message();
    char byte = 0;
    const auto after = Await(ioc, [&](auto handler) {
        stream.async_read_some(net::buffer(&byte, 1), std::move(handler));
    });
    EXPECT_EQ(after.error, net::error::eof) << after.error.message();
}

struct Refusal {
    const char* name;
    const char* host;
    std::string caFile;
};

TEST_F(SchannelStreamTest, ACertificateThatDoesNotVerifyEndsTheHandshakeWithACertificateError) {
    const Refusal refusals[] = {
        {"an unrelated CA", "localhost", kDir + "/other-ca.pem"},
        {"the system's roots, which lack the test CA", "localhost", ""},
        {"another host name", "wrong.example", kDir + "/ca.pem"},
        {"a CA file that is not there", "localhost", kDir + "/missing.pem"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        net::io_context ioc2;
        Stream other{ioc2};
        ASSERT_FALSE(Connect(ioc2, other));
        const error_code error = Handshake(ioc2, other, refusal.host, refusal.caFile);
        EXPECT_EQ(&error.category(), &netproto::win32::CertificateCategory()) << error.message();
    }
}

TEST_F(SchannelStreamTest, AServerWithoutTls12IsRefusedInTheHandshake) {
    ASSERT_FALSE(Connect(ioc, stream, "port-tls11"));
    const error_code error = Handshake(ioc, stream, "localhost", kDir + "/ca.pem");
    EXPECT_TRUE(error);
    EXPECT_NE(&error.category(), &netproto::win32::CertificateCategory()) << error.message();
}

TEST_F(SchannelStreamTest, ACloseFromAnotherThreadEndsABlockedReadAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        net::post(ioc, [&] { stream.next_layer().socket().close(); });
    });
    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    // The server waits for a whole line, so nothing comes.
    const auto read = Await(ioc, [&](auto handler) {
        stream.async_read_some(net::buffer(&byte, 1), std::move(handler));
    });
    const auto waited = std::chrono::steady_clock::now() - start;
    canceller.join();
    // Aborted, though under Wine not as operation_aborted.
    EXPECT_TRUE(read.error);
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(SchannelStreamTest, TheNextLayersExpiryEndsAReadThatGetsNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    stream.next_layer().expires_after(std::chrono::milliseconds(200));
    char byte = 0;
    const auto read = Await(ioc, [&](auto handler) {
        stream.async_read_some(net::buffer(&byte, 1), std::move(handler));
    });
    EXPECT_EQ(read.error, beast::error::timeout) << read.error.message();
}

}  // namespace
