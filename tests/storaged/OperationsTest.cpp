// What an operator of several daemons relies on: the health endpoint a load balancer asks, and
// the metrics a scrape reads, counted as requests end.
#include "DaemonFixture.h"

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
    // Port 0 has the system pick a free port, which the daemon writes to the file read back here.
    // If the file can't be read, metricsPort_ stays 0 and the assertion fails. That assertion only
    // leaves this method, so a caller must wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void StartWithMetrics() {
        StartDaemon(true, {"--metrics-listen", "127.0.0.1:0", "--metrics-port-file",
                           base_ + "/metrics-port"});
        std::ifstream file(NativePath(base_ + "/metrics-port"));
        file >> metricsPort_;
        ASSERT_NE(metricsPort_, 0);
    }
    std::string Scrape() {
        const std::string answer = SendRaw(metricsPort_, "GET /metrics HTTP/1.1\r\nHost: m\r\n\r\n");
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
        // The 4 skips the blank line that ends the headers. The newline put in front lets Sample
        // find a series on the very first line of the body too.
        return "\n" + answer.substr(answer.find("\r\n\r\n") + 4);
    }
    int Health(const std::string& method = "GET") {
        // This goes to the daemon's main port without any signature headers, unlike Scrape, which
        // uses the metrics port.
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

}  // namespace
