// The daemon on a free loopback port, fresh root and secret per test, and the requests the
// tests send, written the way the library frames them.
#pragma once

#include "netproto/Exchange.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DaemonProcess.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"

namespace daemontest {

namespace fs = std::filesystem;
using netproto::ExchangeError;

// The daemon's master key; a client holds only the key derived for its app id and user id.
inline const std::string kSecret = "a master key shared by the tests";

inline netproto::Secret UserKey(const std::string& app = "app", const std::string& user = "u1") {
    return netproto::DeriveUserKey(netproto::Secret{kSecret}, app, user);
}

inline std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

inline std::string Frame(const std::string& act, const std::string& elements,
                         const std::string& payload = "", const std::string& app = "app",
                         const std::string& user = "u1") {
    const std::string document = "<?xml version='1.0' encoding='UTF-8'?><Request>" +
                                 Element("APPID", app) + Element("UID", user) +
                                 Element("Act", act) + elements + "</Request>";
    std::string framed;
    const auto length = static_cast<std::uint32_t>(document.size());
    for (int shift = 0; shift < 32; shift += 8) {
        framed += static_cast<char>((length >> shift) & 0xff);
    }
    return framed + document + payload;
}

inline std::string PutRequest(const std::string& path, const std::string& content,
                              const std::string& app = "app", const std::string& user = "u1") {
    return Frame("03",
                 Element("DataType", "text/xml") + Element("DiskID", "1") +
                     Element("LastUpdate", "") + Element("Option", "0") +
                     Element("PathName", path) + Element("Tags", ""),
                 content, app, user);
}

inline std::string GetRequest(const std::string& path, const std::string& app = "app",
                              const std::string& user = "u1") {
    return Frame("02",
                 Element("DataType", "text/xml") + Element("DiskID", "1") +
                     Element("PathName", path) + Element("Tags", ""),
                 "", app, user);
}

inline std::string RandomContent(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

struct Reply {
    std::string document;
    std::string payload;
    std::string Status() const {
        const auto from = document.find("<Status>");
        const auto to = document.find("</Status>");
        return from == std::string::npos || to == std::string::npos
                   ? "<absent>"
                   : document.substr(from + 8, to - from - 8);
    }
};

inline Reply Split(const std::string& bytes) {
    Reply reply;
    if (bytes.size() < 4) {
        return reply;
    }
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        length = length << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    if (length <= bytes.size() - 4) {
        reply.document = bytes.substr(4, length);
        reply.payload = bytes.substr(4 + length);
    }
    return reply;
}

struct Outcome {
    netproto::ExchangeResult result;
    std::string body;
    std::chrono::milliseconds took{0};
};

// A port nothing listens on: one the system just handed out and took back.
inline std::uint16_t UnusedPort() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(
        ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// A signed request written by hand, so a test can replay it or spoil one part of it.
struct RawRequest {
    std::string body;
    std::string app = "app";
    std::string user = "u1";
    std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string nonce = netproto::NewNonce();
    netproto::Secret key = UserKey();
    std::string extraHeaders;  // whole lines, each ending in CRLF
    // Without it the daemon keeps the connection open for another request.
    bool connectionClose = true;
    // The digest and length signed and sent; the body's own unless a test spoils them.
    std::string contentHash;
    std::string contentLength;

    netproto::RequestFields Fields() const {
        const std::string hash = contentHash.empty()
                                     ? netproto::Hex(netproto::Sha256(body.data(), body.size()))
                                     : contentHash;
        const std::string length =
            contentLength.empty() ? std::to_string(body.size()) : contentLength;
        return {"POST",   netproto::RequestPath("DIZederad", "StorageSvc"),
                netproto::EncodeId(app), netproto::EncodeId(user),
                timestamp, nonce, length, hash};
    }
    std::string Head() const {
        const netproto::RequestFields fields = Fields();
        const std::string& length = fields.contentLength;
        const std::string& hash = fields.contentHash;
        return "POST " + fields.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               "Content-Length: " + length + "\r\n" + netproto::kAppHeader + ": " + fields.app +
               "\r\n" + netproto::kUserHeader + ": " + fields.user + "\r\n" +
               netproto::kTimestampHeader + ": " + timestamp + "\r\n" + netproto::kNonceHeader +
               ": " + nonce + "\r\n" + netproto::kContentHashHeader + ": " + hash + "\r\n" +
               netproto::kSignatureHeader + ": " + netproto::SignRequest(key, fields) + "\r\n" +
               (connectionClose ? "Connection: close\r\n" : "") + extraHeaders + "\r\n";
    }
    std::string Text() const { return Head() + body; }
};

// A streamed request written by hand: chunked, its length signed in the header and its
// body's signature in the trailer, as the client sends it unless a test spoils a part.
struct StreamedRawRequest {
    std::string body;
    std::string nonce = netproto::NewNonce();
    netproto::Secret key = UserKey();
    std::string bodyLength;     // the body's own unless set
    std::string signedBody;     // the bytes the trailer signs: the body's own unless set
    std::string headerLines;    // whole lines, each ending in CRLF, after the protocol's own
    // Whole lines in place of the body's signature when set ("" for no trailer at all).
    std::optional<std::string> trailerLines;
    std::string transferEncoding = "chunked";
    bool signedAsV2 = false;    // signs the header as a request with a digest would be

    std::string Text() const {
        const std::string length = bodyLength.empty() ? std::to_string(body.size()) : bodyLength;
        netproto::RequestFields fields{"POST",
                                       netproto::RequestPath("DIZederad", "StorageSvc"),
                                       "app",
                                       "u1",
                                       std::to_string(static_cast<long long>(std::time(nullptr))),
                                       nonce,
                                       length,
                                       ""};
        fields.streamed = !signedAsV2;
        const std::string signature = netproto::SignRequest(key, fields);
        const std::string& vouched = signedBody.empty() ? body : signedBody;
        std::string text = "POST " + fields.path +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                           "Transfer-Encoding: " + transferEncoding + "\r\n" +
                           netproto::kBodyLengthHeader + ": " + length + "\r\n" +
                           netproto::kAppHeader + ": app\r\n" + netproto::kUserHeader +
                           ": u1\r\n" + netproto::kTimestampHeader + ": " + fields.timestamp +
                           "\r\n" + netproto::kNonceHeader + ": " + nonce + "\r\n" +
                           netproto::kSignatureHeader + ": " + signature + "\r\n" + headerLines +
                           "\r\n";
        constexpr std::size_t kChunk = 100000;
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            const std::string piece = body.substr(at, kChunk);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            text += size + piece + "\r\n";
        }
        const std::string bodySignature = netproto::SignBody(
            key, signature,
            netproto::Hex(netproto::Sha256(vouched.data(), vouched.size())));
        return text + "0\r\n" +
               (trailerLines ? *trailerLines
                             : std::string(netproto::kBodySignatureHeader) + ": " + bodySignature +
                                   "\r\n") +
               "\r\n";
    }
};

// Sends `bytes` as they are and returns everything the daemon sent until it closed.
inline std::string SendRaw(std::uint16_t port, const std::string& bytes) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    boost::system::error_code error;
    net::write(socket, net::buffer(bytes), error);
    std::string answer;
    std::vector<char> piece(64 * 1024);
    for (;;) {
        const std::size_t n = socket.read_some(net::buffer(piece), error);
        answer.append(piece.data(), n);
        if (error) {
            return answer;
        }
    }
}

// A connection written to by hand, a part at a time, and read with a time limit.
class RawConnection {
public:
    // From `from` when given (another loopback address, to be another client).
    explicit RawConnection(std::uint16_t port, const char* from = nullptr) : socket_(ioc_) {
        if (from != nullptr) {
            socket_.open(boost::asio::ip::tcp::v4());
            socket_.bind({boost::asio::ip::make_address(from), 0});
        }
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    // False once the daemon closed or reset the connection.
    bool Write(const std::string& bytes) {
        boost::system::error_code error;
        boost::asio::write(socket_, boost::asio::buffer(bytes), error);
        return !error;
    }
    // What the daemon sent until it closed the connection or `within` passed; closed() says
    // which.
    std::string ReadWithin(std::chrono::milliseconds within) {
        std::string answer;
        if (closed_) {
            return answer;
        }
        std::vector<char> piece(64 * 1024);
        std::function<void()> next = [&] {
            socket_.async_read_some(boost::asio::buffer(piece),
                                    [&](boost::system::error_code error, std::size_t n) {
                                        answer.append(piece.data(), n);
                                        if (error) {
                                            // A cancel at the end of the time is no close.
                                            closed_ = closed_ ||
                                                      error != boost::asio::error::operation_aborted;
                                        } else {
                                            next();
                                        }
                                    });
        };
        next();
        ioc_.restart();
        ioc_.run_for(within);
        boost::system::error_code ignored;
        socket_.cancel(ignored);
        ioc_.restart();
        ioc_.run();
        return answer;
    }
    bool closed() const { return closed_; }

private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    bool closed_ = false;
};

// The status of an HTTP answer, 0 when there is none.
inline int StatusOf(const std::string& answer) {
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) {
        return 0;
    }
    return std::atoi(answer.substr(9, 3).c_str());
}

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(NativePath(REVADUZOR_DAEMON_PROGRAM))) {
            GTEST_SKIP() << "no daemon at " << REVADUZOR_DAEMON_PROGRAM;
        }
        std::random_device seed;
        base_ = std::string(REVADUZOR_SCRATCH_DIR) + "/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(seed());
        fs::remove_all(NativePath(base_));
        fs::create_directories(NativePath(base_ + "/root"));
        std::ofstream(NativePath(base_ + "/secret"), std::ios::binary) << kSecret << "\n";
    }
    void TearDown() override {
        daemon_.Stop();
        if (HasFailure()) {
            std::ifstream log(NativePath(daemon_.logFile()));
            std::cerr << "The daemon's log:\n" << log.rdbuf();
        }
        std::error_code ignored;
        fs::remove_all(NativePath(base_), ignored);
    }

    void StartDaemon(bool faults = true, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--root", base_ + "/root", "--secret-file",
                                              base_ + "/secret"};
        if (std::find(extra.begin(), extra.end(), "--io-timeout-ms") == extra.end()) {
            arguments.insert(arguments.end(), {"--io-timeout-ms", "5000"});
        }
        if (faults) {
            arguments.emplace_back("--enable-faults");
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(daemon_.Start(REVADUZOR_DAEMON_PROGRAM, arguments, base_ + "/port", error))
            << error;
    }

    // Signed for app "app" and user "u1" with that user's key unless told otherwise.
    Outcome Send(const std::string& framed, netproto::ExchangeOptions options = {},
                 std::chrono::milliseconds within = std::chrono::seconds(20),
                 const netproto::Secret& key = UserKey(),
                 const std::function<void(std::size_t)>& onProgress = {},
                 const std::string& app = "app", const std::string& user = "u1") {
        Outcome outcome;
        const auto start = netproto::Clock::now();
        outcome.result = netproto::Exchange(
            {"127.0.0.1", port()}, key, app, user, "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(framed.data()), framed.size(), start + within,
            [&](const unsigned char* bytes, std::size_t length) {
                EXPECT_LE(length, options.partBytes);
                outcome.body.append(reinterpret_cast<const char*>(bytes), length);
                if (onProgress) {
                    onProgress(outcome.body.size());
                }
                return true;
            },
            options);
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            netproto::Clock::now() - start);
        return outcome;
    }

    static netproto::ExchangeOptions WithFault(const std::string& instruction) {
        netproto::ExchangeOptions options;
        options.extraHeaders.emplace_back(netproto::kFaultHeader, instruction);
        return options;
    }

    void Store(const std::string& path, const std::string& content) {
        const Outcome put = Send(PutRequest(path, content));
        ASSERT_TRUE(put.result.ok()) << put.result.detail;
        ASSERT_EQ(Split(put.body).Status(), "0") << Split(put.body).document;
    }

    std::string Stored(const std::string& path, const std::string& tree = "app/u1") const {
        std::ifstream in(NativePath(base_ + "/root/" + tree + "/1/" + path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    virtual std::uint16_t port() const { return daemon_.port(); }

    std::string base_;
    DaemonProcess daemon_;
};

}  // namespace daemontest
