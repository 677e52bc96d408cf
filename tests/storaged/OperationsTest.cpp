// What an operator of several daemons relies on: the health endpoint a load balancer asks, and
// the metrics a scrape reads, counted as requests end.
#include "DaemonFixture.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdlib>

namespace {

using namespace daemontest;

// The value of the sample named exactly `series` (with its labels), 0 when absent.
double Sample(const std::string& metrics, const std::string& series) {
    // The newline before and the space after tie the match to a whole series name at the start of
    // a line. A longer name that merely begins or ends with `series` isn't taken for it.
    const std::string line = "\n" + series + " ";
    const auto at = metrics.find(line);
    // Reading an absent sample as 0 lets a counter that first appears after some request still be
    // compared with an earlier scrape. atof stops at the end of the number, so the lines that
    // follow don't matter.
    return at == std::string::npos ? 0 : std::atof(metrics.c_str() + at + line.size());
}

class OperationsTest : public DaemonTest {
protected:
    void StartWithMetrics(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--metrics-listen", "127.0.0.1:0", "--metrics-port-file",
                                   base_ + "/metrics-port"});
        StartDaemon(true, extra);
        std::ifstream file(NativePath(base_ + "/metrics-port"));
        file >> metricsPort_;
        ASSERT_NE(metricsPort_, 0);
    }
    std::string Scrape() {
        const std::string answer = SendRaw(metricsPort_, "GET /metrics HTTP/1.1\r\nHost: m\r\n\r\n");
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
        return "\n" + answer.substr(answer.find("\r\n\r\n") + 4);
    }
    int Health(const std::string& method = "GET") {
        return StatusOf(SendRaw(port(), method + " /healthz HTTP/1.1\r\nHost: d\r\n\r\n"));
    }

    std::uint16_t metricsPort_ = 0;
};

TEST_F(OperationsTest, HealthNeedsNoKeyAndFollowsTheBackend) {
    StartDaemon();
    EXPECT_EQ(Health(), 200);
    EXPECT_EQ(Health("POST"), 405);
    // The local backend is out of reach while its root folder is gone.
    fs::rename(NativePath(base_ + "/root"), NativePath(base_ + "/away"));
    // The same running daemon must answer 200, then 503, then 200 again, so the state of the
    // backend can't be something settled once at start.
    EXPECT_EQ(Health(), 503);
    fs::rename(NativePath(base_ + "/away"), NativePath(base_ + "/root"));
    EXPECT_EQ(Health(), 200);
    // Other routes still want a signed POST.
    EXPECT_EQ(StatusOf(SendRaw(port(), "GET /metrics HTTP/1.1\r\nHost: d\r\n\r\n")), 405);
}

TEST_F(OperationsTest, CountersMoveWithRequests) {
    ASSERT_NO_FATAL_FAILURE(StartWithMetrics());
    // Most checks below compare two scrapes, so this one has to come before the first request.
    const std::string before = Scrape();
    const std::string puts = "revaduzor_requests_total{action=\"03\",status=\"200\"}";
    const std::string gets = "revaduzor_requests_total{action=\"02\",status=\"200\"}";
    const std::string replays = "revaduzor_auth_refusals_total{reason=\"replayed\"}";
    const std::string forged = "revaduzor_auth_refusals_total{reason=\"bad-signature\"}";

    const std::string content = RandomContent(70000, 3);
    ASSERT_NO_FATAL_FAILURE(Store("m.bin", content));
    ASSERT_TRUE(Send(GetRequest("m.bin")).result.ok());
    RawRequest once;
    once.body = GetRequest("m.bin");
    EXPECT_EQ(StatusOf(SendRaw(port(), once.Text())), 200);
    // Both sends must carry the same nonce and signature for the second to count as a replay,
    // which is why one RawRequest is used twice.
    EXPECT_EQ(StatusOf(SendRaw(port(), once.Text())), 401);
    RawRequest wrongKey;
    wrongKey.body = GetRequest("m.bin");
    // Only the key is swapped, so the signature doesn't fit the user the request names and the
    // refusal counts as bad-signature, not as replayed.
    wrongKey.key = UserKey("app", "someone else");
    EXPECT_EQ(StatusOf(SendRaw(port(), wrongKey.Text())), 401);
    // A request held open is a connection in use.
    RawConnection held(port());
    ASSERT_TRUE(held.Write("POST /v1/DIZederad/StorageSvc HTTP/1.1\r\n"));

    std::string after;
    // Up to 50 tries, 20 ms apart, allow the daemon about a second to accept the held connection.
    // The last scrape taken serves all the checks that follow.
    for (int attempt = 0; attempt < 50; ++attempt) {  // the gauge moves as the daemon accepts
        after = Scrape();
        if (Sample(after, "revaduzor_connections_in_use") == 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Sample(after, "revaduzor_connections_in_use"), 1);
    EXPECT_EQ(Sample(after, puts) - Sample(before, puts), 1);
    // Two reads ended with 200: the one through Send and the first raw one. The replay and the
    // wrongly signed request ended with 401 and don't belong to this series.
    EXPECT_EQ(Sample(after, gets) - Sample(before, gets), 2);
    EXPECT_EQ(Sample(after, replays) - Sample(before, replays), 1);
    EXPECT_EQ(Sample(after, forged) - Sample(before, forged), 1);
    EXPECT_GE(Sample(after, "revaduzor_request_bytes_total") -
                  Sample(before, "revaduzor_request_bytes_total"),
              static_cast<double>(content.size()));
    // Two full answers of 70000 bytes make at least 140000. It is a lower bound because an answer
    // carries more than the file's content.
    EXPECT_GE(Sample(after, "revaduzor_response_bytes_total") -
                  Sample(before, "revaduzor_response_bytes_total"),
              2.0 * static_cast<double>(content.size()));
    // The five are the put, the read through Send, the accepted raw read, the replay and the wrong
    // key. Refusals are timed too, while the scrapes and the unfinished request held open are not.
    EXPECT_EQ(Sample(after, "revaduzor_request_duration_seconds_count") -
                  Sample(before, "revaduzor_request_duration_seconds_count"),
              5);
    EXPECT_GT(Sample(after, "revaduzor_request_duration_seconds_sum"),
              Sample(before, "revaduzor_request_duration_seconds_sum"));
    // Buckets are cumulative, so the one without an upper limit must hold every observation.
    EXPECT_EQ(Sample(after, "revaduzor_request_duration_seconds_bucket{le=\"+Inf\"}"),
              Sample(after, "revaduzor_request_duration_seconds_count"));
    EXPECT_EQ(Sample(after, "revaduzor_backend_errors_total"), 0);
    EXPECT_EQ(StatusOf(SendRaw(metricsPort_, "GET /other HTTP/1.1\r\nHost: m\r\n\r\n")), 404);
}

// A file that shrinks on disk while it is fetched: the store's reads end early, after the
// reply's header promised the whole Size. The answer must not pass for the whole file with
// any client, and the daemon counts it as the backend's failure.
TEST_F(OperationsTest, AFetchTheStoreCutsShortEndsAsAFailure) {
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    ASSERT_NO_FATAL_FAILURE(StartWithMetrics());
    // Far more than the sockets of both ends and the store's read-ahead hold: most of it is
    // still to be read from the file when the answer's first bytes arrive.
    const std::string content = RandomContent(64 * 1024 * 1024, 41);
    const std::string file = base_ + "/root/app/u1/1/big.bin";

    // Today's client, offering the pieces form.
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", content));
    bool cut = false;
    const Outcome got = Send(GetRequest("big.bin"), {}, std::chrono::seconds(30), UserKey(),
                             [&](std::size_t) {
                                 if (!cut) {
                                     fs::resize_file(NativePath(file), 0);
                                     cut = true;
                                 }
                             });
    EXPECT_FALSE(got.result.ok()) << "a cut answer passed for the whole file";
    EXPECT_EQ(got.result.error, netproto::ExchangeError::AnswerCutShort) << got.result.detail;
    EXPECT_LT(Split(got.body).payload.size(), content.size());

    // On the wire, in the whole form an older client asks for: a complete chunked message
    // whose trailer says it failed and carries no signature.
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", content));
    RawRequest get;
    get.body = GetRequest("big.bin");
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address("127.0.0.1"), port()});
    net::write(socket, net::buffer(get.Text()));
    std::string answer;
    std::vector<char> piece(4096);
    boost::system::error_code error;
    while (!error && answer.find("\r\n\r\n") == std::string::npos) {
        answer.append(piece.data(), socket.read_some(net::buffer(piece), error));
    }
    fs::resize_file(NativePath(file), 0);
    piece.resize(1 << 20);
    while (!error) {
        answer.append(piece.data(), socket.read_some(net::buffer(piece), error));
    }
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(boost::none);
    error = {};
    for (std::size_t at = 0; !parser.is_done() && !error && at < answer.size();) {
        at += parser.put(net::buffer(answer.data() + at, answer.size() - at), error);
    }
    ASSERT_TRUE(parser.is_done()) << error.message();
    const auto& message = parser.get();
    EXPECT_EQ(message.result_int(), 200u);
    EXPECT_EQ(message[netproto::kAnswerFailedHeader], netproto::kAnswerFailedStorage);
    EXPECT_EQ(message.count(netproto::kSignatureHeader), 0u);
    EXPECT_EQ(Split(message.body()).Status(), "0");
    EXPECT_LT(Split(message.body()).payload.size(), content.size());

    // Logged and counted as failures of the store.
    std::string metrics;
    for (int attempt = 0; attempt < 100; ++attempt) {  // counted once each connection ends
        metrics = Scrape();
        if (Sample(metrics, "revaduzor_backend_errors_total") >= 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Sample(metrics, "revaduzor_backend_errors_total"), 2);
    std::ifstream log(NativePath(daemon_.logFile()));
    int logged = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("act=02") != std::string::npos) {
            EXPECT_NE(line.find("http=200 status=8"), std::string::npos) << line;
            EXPECT_NE(line.find("answer cut short"), std::string::npos) << line;
            ++logged;
        }
    }
    EXPECT_EQ(logged, 2);
}

// Usage shows by quota class, never by user: two users of one class add up in one series.
TEST_F(OperationsTest, UsageIsCountedByQuotaClass) {
    std::ofstream(NativePath(base_ + "/quotas")) << "app u1 100 10 small\napp u2 100 10 small\n";
    ASSERT_NO_FATAL_FAILURE(StartWithMetrics({"--quota-file", base_ + "/quotas"}));
    ASSERT_NO_FATAL_FAILURE(Store("a", std::string(60, 'a')));
    const Outcome second = Send(PutRequest("b", std::string(30, 'b'), "app", "u2"), {},
                                std::chrono::seconds(20), UserKey("app", "u2"), {}, "app", "u2");
    ASSERT_TRUE(second.result.ok()) << second.result.detail;
    EXPECT_EQ(Split(Send(PutRequest("c", std::string(41, 'c'))).body).Status(), "12");
    const std::string metrics = Scrape();
    EXPECT_EQ(Sample(metrics, "revaduzor_usage_bytes{quota_class=\"small\"}"), 90);
    EXPECT_EQ(Sample(metrics, "revaduzor_usage_files{quota_class=\"small\"}"), 2);
    EXPECT_EQ(Sample(metrics, "revaduzor_usage_users{quota_class=\"small\"}"), 2);
    EXPECT_EQ(Sample(metrics, "revaduzor_quota_refusals_total{quota_class=\"small\"}"), 1);
    EXPECT_EQ(metrics.find("u1"), std::string::npos);
}

}  // namespace
