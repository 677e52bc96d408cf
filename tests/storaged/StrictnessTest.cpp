// What the daemon refuses before it runs a request: replays, stale or unsigned requests, and
// HTTP that could be read two ways.
#include "DaemonFixture.h"
#include "netproto/Crypto.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace daemontest;

RawRequest Req(std::string body, long long clockOffset = 0, netproto::Secret key = UserKey(),
               std::string extraHeaders = "") {
    RawRequest request;
    request.body = std::move(body);
    request.timestamp = std::to_string(static_cast<long long>(std::time(nullptr)) + clockOffset);
    request.key = std::move(key);
    request.extraHeaders = std::move(extraHeaders);
    return request;
}

TEST_F(DaemonTest, ARequestIsAcceptedOnceAndItsReplayRefused) {
    StartDaemon();
    RawRequest request;
    request.body = GetRequest("none");
    const std::string text = request.Text();
    EXPECT_EQ(StatusOf(SendRaw(port(), text)), 200);
    EXPECT_EQ(StatusOf(SendRaw(port(), text)), 401);
}

// Nonces are kept per user: one user who fills its share with random nonces (as older clients
// send), with requests dated ahead so that they stay long, is refused alone.
TEST_F(DaemonTest, AFutureDatedFloodByOneUserLeavesAnotherServed) {
    StartDaemon(true, {"--replay-entries-per-user", "20"});
    auto flood = [] {
        RawRequest request = Req(GetRequest("x", "app", "u2"), 28, UserKey("app", "u2"));
        request.user = "u2";
        unsigned char bytes[netproto::kNonceBytes];
        netproto::RandomBytes(bytes, sizeof bytes);
        bytes[8] |= 0x80;  // not a session's counter
        request.nonce = netproto::Hex(bytes, sizeof bytes);
        return request;
    };
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(StatusOf(SendRaw(port(), flood().Text())), 200) << i;
    }
    EXPECT_EQ(StatusOf(SendRaw(port(), flood().Text())), 429);
    const Outcome other = Send(GetRequest("none"));
    EXPECT_TRUE(other.result.ok()) << other.result.detail;
    EXPECT_EQ(Split(other.body).Status(), "1");
}

// A client's requests are counted in its session, so no number of them fills a share; each is
// still carried out once.
TEST_F(DaemonTest, OneClientsSessionIsNeverHeldToTheShare) {
    StartDaemon(true, {"--replay-entries-per-user", "20"});
    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        sent.push_back(Req(GetRequest("none")).Text());
        ASSERT_EQ(StatusOf(SendRaw(port(), sent.back())), 200) << i;
    }
    for (const std::size_t again : {std::size_t{0}, std::size_t{150}, sent.size() - 1}) {
        EXPECT_EQ(StatusOf(SendRaw(port(), sent[again])), 401) << again;
    }
}

// One address can't take every serving slot: of four requests whose bodies have not come, the
// three the limit allows hold their slots and the fourth is refused, as is every request from
// that address then; its refusals are logged once a second at most.
TEST_F(DaemonTest, ConnectionsAreLimitedPerPeer) {
    StartDaemon(true, {"--max-connections-per-peer", "3", "--io-timeout-ms", "600000"});
    const auto holding = [&](int i) {
        RawRequest put;
        put.body = PutRequest("held" + std::to_string(i) + ".bin",
                              RandomContent(1000, static_cast<unsigned>(i)));
        auto connection = std::make_unique<RawConnection>(port());
        EXPECT_TRUE(connection->Write(put.Head()));
        return connection;
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(holding(i));
    }
    // Whichever came last is answered; the others wait for their bodies.
    std::size_t refused = held.size();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refused == held.size() && std::chrono::steady_clock::now() < until) {
        for (std::size_t i = 0; i < held.size() && refused == held.size(); ++i) {
            const std::string answer = held[i]->ReadWithin(std::chrono::milliseconds(20));
            if (!answer.empty()) {
                EXPECT_EQ(StatusOf(answer), 503) << answer;
                EXPECT_NE(answer.find("too many connections from this peer"), std::string::npos);
                refused = i;
            }
        }
    }
    ASSERT_LT(refused, held.size()) << "no request was refused";
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(refused));
    for (int i = 0; i < 20; ++i) {
        RawRequest get;
        get.body = GetRequest("none");
        EXPECT_EQ(StatusOf(SendRaw(port(), get.Text())), 503) << i;
    }
    held.pop_back();
    // A slot freed is a slot to be had again, once the daemon saw the client go.
    Outcome served = Send(GetRequest("none"));
    for (int i = 0; i < 100 && !served.result.ok(); ++i) {
        served = Send(GetRequest("none"));
    }
    EXPECT_TRUE(served.result.ok()) << served.result.detail;
    held.clear();
    daemon_.Stop();
    std::ifstream in(NativePath(daemon_.logFile()));
    int refusals = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("too many connections from this peer") != std::string::npos) {
            EXPECT_NE(line.find(" 127.0.0.1 "), std::string::npos) << line;
            ++refusals;
        }
    }
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 3) << "refusals are logged once a second at most";
}

// Ids name folders: one longer than a name may be is refused as a path, not failed on.
TEST_F(DaemonTest, IdsOver255BytesAreRefusedAsPaths) {
    StartDaemon();
    const std::string longest(255, 'a');
    const std::string over(256, 'a');
    const struct {
        std::string app, user, status;
    } cases[] = {
        {"app", over, "3"},
        {over, "u1", "3"},
        {longest, longest, "1"},  // allowed: the file is simply not there
    };
    for (const auto& c : cases) {
        RawRequest request = Req(GetRequest("x", c.app, c.user), 0, UserKey(c.app, c.user));
        request.app = c.app;
        request.user = c.user;
        const std::string answer = SendRaw(port(), request.Text());
        EXPECT_EQ(StatusOf(answer), 200) << c.app.size() << "/" << c.user.size();
        EXPECT_NE(answer.find("<Status>" + c.status + "</Status>"), std::string::npos)
            << c.app.size() << "/" << c.user.size() << ": " << answer.substr(0, 400);
    }
}

TEST_F(DaemonTest, RefusedRequestsGetTheirStatus) {
    StartDaemon(true, {"--max-request-bytes", "4096"});
    const struct {
        const char* name;
        RawRequest request;
        std::string replaceFrom, replaceTo;  // applied to the text once
        int status;
    } cases[] = {
        {"stale", Req(GetRequest("x"), -400), "", "", 401},
        {"from the future", Req(GetRequest("x"), 400), "", "", 401},
        {"more than 30 s ahead", Req(GetRequest("x"), 45), "", "", 401},
        {"another user's key", Req(GetRequest("x"), 0, UserKey("app", "u2")), "", "", 401},
        {"the master key", Req(GetRequest("x"), 0, netproto::Secret{kSecret}), "", "", 401},
        {"no app header", Req(GetRequest("x")), netproto::kAppHeader, "X-Other", 401},
        {"no signature", Req(GetRequest("x")), netproto::kSignatureHeader, "X-Other", 401},
        {"body changed", Req(GetRequest("x")), "<Act>02", "<Act>01", 401},
        {"upper-case nonce", Req(GetRequest("x")), "Nonce: ", "Nonce: ABCDEF0123456789ABCDEF0123456789\r\nX-Old: ", 401},
        {"HTTP/1.0", Req(GetRequest("x")), "HTTP/1.1\r\n", "HTTP/1.0\r\n", 400},
        {"both lengths", Req(GetRequest("x"), 0, UserKey(), "Transfer-Encoding: chunked\r\n"), "",
         "", 400},
        {"no length", Req(GetRequest("x")), "Content-Length", "X-Length", 411},
        {"another route", Req(GetRequest("x")), "/StorageSvc", "/OtherSvc", 404},
        {"another method", Req(GetRequest("x")), "POST /", "PUT /", 405},
        {"too large", Req(std::string(5000, 'x')), "", "", 413},
        {"not HTTP", Req(GetRequest("x")), "HTTP/1.1\r\n", "HTTP/9\r\n", 400},
        {"header too large",
         Req(GetRequest("x"), 0, UserKey(), "X-Padding: " + std::string(20000, 'p') + "\r\n"), "",
         "", 400},
    };
    for (const auto& c : cases) {
        std::string text = c.request.Text();
        if (!c.replaceFrom.empty()) {
            const auto at = text.find(c.replaceFrom);
            ASSERT_NE(at, std::string::npos) << c.name;
            text.replace(at, c.replaceFrom.size(), c.replaceTo);
        }
        EXPECT_EQ(StatusOf(SendRaw(port(), text)), c.status) << c.name;
    }
    // A refused request used up nothing: a good one still passes.
    RawRequest good;
    good.body = GetRequest("x");
    EXPECT_EQ(StatusOf(SendRaw(port(), good.Text())), 200);
}

// Anyone can make the daemon refuse: those lines are bounded per second, and what is left out
// is counted in a line of its own, so the log still adds up to every refusal.
TEST_F(DaemonTest, AFloodOfRefusalsGivesBoundedLogLines) {
    StartDaemon();
    constexpr int kFlood = 600;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) {
        const int status = StatusOf(SendRaw(
            port(), i % 2 == 0 ? "GET /x HTTP/1.1\r\nHost: d\r\n\r\n"
                               : "POST /v1/DIZederad/StorageSvc HTTP/1.1\r\nHost: d\r\n"
                                 "Content-Length: 0\r\n\r\n"));
        ASSERT_EQ(status, i % 2 == 0 ? 405 : 401) << i;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    long long logged = 0;
    long long leftOut = 0;
    // The last count is written once its second is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        logged = 0;
        leftOut = 0;
        std::ifstream in(NativePath(daemon_.logFile()));
        for (std::string line; std::getline(in, line);) {
            const auto count = line.find("refusals not logged: ");
            if (count != std::string::npos) {
                leftOut += std::atoll(line.c_str() + count + 21);
            } else if (line.find(" http=405 ") != std::string::npos ||
                       line.find(" http=401 ") != std::string::npos) {
                ++logged;
            }
        }
    } while (logged + leftOut < kFlood && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(logged + leftOut, kFlood);
    constexpr long long kPerSecond = 10;  // the daemon's share of refusal lines
    EXPECT_LE(logged, kPerSecond * (seconds + 2));
}

}  // namespace
