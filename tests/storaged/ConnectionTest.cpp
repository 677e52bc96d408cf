// How the daemon holds connections: kept alive for request after request, closed when idle,
// after a cap of requests or when asked; and what connections that send nothing, or trickle
// a body, can and can't take from a client that sends its requests.
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "DaemonFixture.h"

namespace {

using namespace daemontest;
namespace http = boost::beast::http;

struct Answer {
    int status = 0;
    bool close = false;  // the answer said the connection ends
};

using Parser = http::response_parser<http::string_body>;

std::unique_ptr<Parser> NewParser() {
    auto parser = std::make_unique<Parser>();
    parser->body_limit(std::uint64_t{1} << 30);
    parser->eager(true);
    return parser;
}

// The answers on `connection` until `count` came whole, it closed or 20 s passed.
std::vector<Answer> ReadAnswers(RawConnection& connection, std::size_t count) {
    std::vector<Answer> answers;
    std::string pending;
    auto parser = NewParser();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answers.size() < count && std::chrono::steady_clock::now() < until) {
        boost::system::error_code error;
        const std::size_t used =
            pending.empty() ? 0 : parser->put(boost::asio::buffer(pending), error);
        pending.erase(0, used);
        if (error && error != http::error::need_more) {
            break;
        }
        if (parser->is_done()) {
            answers.push_back({static_cast<int>(parser->get().result_int()),
                               !parser->get().keep_alive()});
            parser = NewParser();
            continue;
        }
        if (used != 0) {
            continue;  // what is left may complete it
        }
        if (connection.closed()) {
            break;
        }
        pending += connection.ReadWithin(std::chrono::milliseconds(100));
    }
    return answers;
}

RawRequest KeptAlive(const std::string& framed) {
    RawRequest request;
    request.body = framed;
    request.connectionClose = false;
    return request;
}

TEST_F(DaemonTest, OneConnectionCarriesRequestAfterRequest) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("a.txt", "stored"));
    RawConnection connection(port());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connection.Write(KeptAlive(GetRequest("a.txt")).Text()));
        const auto answers = ReadAnswers(connection, 1);
        ASSERT_EQ(answers.size(), 1u) << i;
        EXPECT_EQ(answers[0].status, 200);
        EXPECT_FALSE(answers[0].close) << i;
    }
    // Two sent at once are answered in turn; the last asks for the end.
    RawRequest last = KeptAlive(GetRequest("a.txt"));
    last.connectionClose = true;
    ASSERT_TRUE(connection.Write(KeptAlive(GetRequest("a.txt")).Text() + last.Text()));
    const auto answers = ReadAnswers(connection, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].close);
    EXPECT_TRUE(answers[1].close) << "Connection: close is honoured";
    connection.ReadWithin(std::chrono::seconds(20));
    EXPECT_TRUE(connection.closed());
}

TEST_F(DaemonTest, AKeptAliveConnectionIsClosedWhenIdleOrAtItsCapOfRequests) {
    StartDaemon(true, {"--idle-timeout-ms", "200", "--max-requests-per-connection", "2"});
    {
        RawConnection idle(port());
        ASSERT_TRUE(idle.Write(KeptAlive(GetRequest("none")).Text()));
        const auto answers = ReadAnswers(idle, 1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].close);
        EXPECT_EQ(idle.ReadWithin(std::chrono::seconds(20)), "");
        EXPECT_TRUE(idle.closed()) << "still open past the idle time-out";
    }
    RawConnection capped(port());
    ASSERT_TRUE(capped.Write(KeptAlive(GetRequest("none")).Text() +
                             KeptAlive(GetRequest("none")).Text() +
                             KeptAlive(GetRequest("none")).Text()));
    const auto answers = ReadAnswers(capped, 3);
    ASSERT_EQ(answers.size(), 2u) << "only two requests are served on one connection";
    EXPECT_FALSE(answers[0].close);
    EXPECT_TRUE(answers[1].close) << "the last one the cap allows says so";
    EXPECT_TRUE(capped.closed());
}

// A local process holding idle connections, more than one peer may have waiting, keeps no
// client of the same address out: the oldest idle one goes for each newcomer.
TEST_F(DaemonTest, IdleConnectionsKeepNoClientOfTheSameAddressOut) {
    StartDaemon(true, {"--max-waiting-connections-per-peer", "16", "--head-timeout-ms", "600000",
                       "--io-timeout-ms", "600000"});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 24; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port()));
        if (i % 2 == 0) {
            ASSERT_TRUE(idle.back()->Write("POST /v1/DIZederad/StorageSvc HTTP/1.1\r\n"));
        }
    }
    for (int i = 0; i < 3; ++i) {
        const Outcome served = Send(GetRequest("none"));
        EXPECT_TRUE(served.result.ok()) << i << ": " << served.result.detail;
    }
    idle.clear();
    const Outcome after = Send(GetRequest("none"));
    EXPECT_TRUE(after.result.ok()) << "the listener is gone: " << after.result.detail;
}

TEST_F(DaemonTest, AHeadNotDoneWithinItsTimeOutIsClosed) {
    StartDaemon(true, {"--head-timeout-ms", "200", "--io-timeout-ms", "600000"});
    RawConnection slow(port());
    ASSERT_TRUE(slow.Write("POST /v1/DIZederad/StorageSvc HTTP/1.1\r\nHost: x\r\n"));
    slow.ReadWithin(std::chrono::seconds(30));
    EXPECT_TRUE(slow.closed()) << "the head's time-out did not hold";
    const Outcome after = Send(GetRequest("none"));
    EXPECT_TRUE(after.result.ok()) << after.result.detail;
}

// A key holder who declares a large body and sends a byte now and then is cut within the rate's
// window, not at the whole body's deadline, which is hours away here.
TEST_F(DaemonTest, ASignedTrickleIsCutWithinTheRateWindow) {
    StartDaemon(true, {"--rate-window-ms", "1000", "--min-rate-bytes", "1000", "--io-timeout-ms",
                       "600000"});
    RawRequest put;
    put.body = PutRequest("trickle.bin", RandomContent(1000, 3));
    put.contentLength = std::to_string(64 << 20);
    put.contentHash = std::string(64, '0');
    RawConnection connection(port());
    ASSERT_TRUE(connection.Write(put.Head()));
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t i = 0; !connection.closed() && StatusOf(answer) == 0 &&
                            std::chrono::steady_clock::now() < until;
         ++i) {
        connection.Write(put.body.substr(i % put.body.size(), 1));
        answer += connection.ReadWithin(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    const Outcome after = Send(GetRequest("none"));
    EXPECT_TRUE(after.result.ok()) << after.result.detail;
}

// Connections waiting for a request hold no thread of their own.
TEST_F(DaemonTest, ManyIdleConnectionsAddNoThread) {
    StartDaemon(true, {"--io-threads", "2", "--storage-threads", "3",
                       "--max-waiting-connections", "1000",
                       "--max-waiting-connections-per-peer", "1000", "--head-timeout-ms",
                       "600000"});
    ASSERT_TRUE(Send(GetRequest("none")).result.ok());
    const long before = daemon_.ThreadCount();
    if (before < 0) {
        GTEST_SKIP() << "this platform can't count the daemon's threads";
    }
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port()));
    }
    // Accepted in turn: once this one is served, all those before it are open.
    ASSERT_TRUE(Send(GetRequest("none")).result.ok());
    EXPECT_LE(daemon_.ThreadCount(), before) << "threads grew with idle connections";
}

// A balancer's header (PROXY protocol version 2) naming a client at `client`:`port`.
std::string ProxyHeaderFor(const std::string& client, unsigned short port) {
    const auto address = boost::asio::ip::make_address_v4(client).to_bytes();
    std::string header("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c", 16);
    header.append(address.begin(), address.end());
    header += std::string("\x7f\x00\x00\x01", 4);
    header += static_cast<char>(port >> 8);
    header += static_cast<char>(port & 0xFF);
    header += std::string("\x22\x56", 2);
    return header;
}

// Behind a balancer every connection comes from its address: the client its header names is
// the peer, logged and counted as such.
TEST_F(DaemonTest, TheClientABalancerNamesIsThePeer) {
    StartDaemon(true, {"--proxy-from", "127.0.0.1", "--max-waiting-connections-per-peer", "1",
                       "--head-timeout-ms", "600000"});
    RawRequest get;
    get.body = GetRequest("none");
    EXPECT_EQ(StatusOf(SendRaw(port(), ProxyHeaderFor("192.0.2.7", 4242) + get.Text())), 200);
    get.nonce = netproto::NewNonce();
    EXPECT_EQ(StatusOf(SendRaw(port(), get.Text())), 0) << "taken without the balancer's header";

    // One waiting connection per peer: a second one named as the first client takes its slot.
    RawConnection first(port());
    ASSERT_TRUE(first.Write(ProxyHeaderFor("192.0.2.8", 1000)));
    RawConnection second(port());
    ASSERT_TRUE(second.Write(ProxyHeaderFor("192.0.2.8", 1001)));
    first.ReadWithin(std::chrono::seconds(20));
    EXPECT_TRUE(first.closed());

    daemon_.Stop();
    std::ifstream in(NativePath(daemon_.logFile()));
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(log.find(" 192.0.2.7:4242 act=02 http=200"), std::string::npos) << log;
}

TEST_F(DaemonTest, AHeaderFromAnAddressThatIsNoBalancerIsNotTaken) {
    StartDaemon(true, {"--proxy-from", "127.0.0.2"});
    RawRequest get;
    get.body = GetRequest("none");
    EXPECT_EQ(StatusOf(SendRaw(port(), ProxyHeaderFor("192.0.2.7", 4242) + get.Text())), 400);
    const Outcome direct = Send(GetRequest("none"));
    EXPECT_TRUE(direct.result.ok()) << direct.result.detail;
}

}  // namespace
