// The exchange over TLS against the real daemon: a round trip, and every way the client must
// refuse a daemon before it sends a byte of its request.
#include "TlsFixture.h"

namespace {

using namespace daemontest;
using netproto::ExchangeError;

TEST_F(TlsTest, PutGetAndListRoundTrip) {
    StartDaemon(false, Certificate("server"));
    const std::string content = RandomContent(3 * 1024 * 1024 + 17, 41);
    const Outcome put = SendTls(PutRequest("tls.bin", content), "localhost", kTls + "/ca.pem");
    ASSERT_TRUE(put.result.ok()) << put.result.detail;
    EXPECT_EQ(Split(put.body).Status(), "0") << Split(put.body).document;
    EXPECT_EQ(Stored("tls.bin"), content);

    // Read back in small parts: many reads of TLS records that straddle them.
    netproto::ExchangeOptions small;
    small.partBytes = 5000;
    const Outcome got = SendTls(GetRequest("tls.bin"), "localhost", kTls + "/ca.pem", small);
    ASSERT_TRUE(got.result.ok()) << got.result.detail;
    EXPECT_EQ(Split(got.body).Status(), "0");
    EXPECT_TRUE(Split(got.body).payload == content) << "the file came back different";

    const Outcome listed = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
    ASSERT_TRUE(listed.result.ok()) << listed.result.detail;
    EXPECT_NE(listed.body.find("tls.bin"), std::string::npos) << listed.body;
}

// The daemon behind a certificate the client must not take: nothing is sent, so nothing is
// stored, and the failure has its own error.
TEST_F(TlsTest, ACertificateThatDoesNotVerifyEndsTheRequestBeforeItIsSent) {
    const struct {
        const char* what;
        const char* certificate;  // the daemon's
        const char* host;
        const char* caFile;       // the client's; empty: the system's store
    } cases[] = {
        {"another CA", "server", "localhost", "other-ca.pem"},
        {"the system's store, which lacks the test CA", "server", "localhost", ""},
        {"a certificate for another name", "other-name", "localhost", "ca.pem"},
        {"a certificate without the address", "other-name", "127.0.0.1", "ca.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartDaemon(false, Certificate(c.certificate));
        const std::string ca = *c.caFile == '\0' ? std::string() : kTls + "/" + c.caFile;
        const Outcome refused = SendTls(PutRequest("refused.txt", "never stored"), c.host, ca);
        EXPECT_EQ(refused.result.error, ExchangeError::CertificateNotVerified)
            << ToString(refused.result.error) << ": " << refused.result.detail;
        EXPECT_NE(refused.result.detail.find("certificate"), std::string::npos)
            << refused.result.detail;
        EXPECT_TRUE(refused.body.empty());
        daemon_.Stop();
        EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/refused.txt")));
        EXPECT_EQ(Log().find("http=200"), std::string::npos) << Log();
    }
}

TEST_F(TlsDaemonTest, PlainHttpToTheTlsPortIsClosedUnansweredAndLogged) {
    StartDaemon(false, Certificate("server"));
    RawRequest request;
    request.body = PutRequest("plain.txt", "in the clear");
    const std::string answer = SendRaw(port(), request.Text());
    EXPECT_EQ(answer.find("HTTP/"), std::string::npos) << answer;

    // The client's own plain exchange fares no better.
    const Outcome plain = Send(PutRequest("plain.txt", "in the clear"));
    EXPECT_FALSE(plain.result.ok());
    EXPECT_TRUE(plain.body.empty());
    daemon_.Stop();
    EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/plain.txt")));
    EXPECT_NE(Log().find("TLS handshake failed"), std::string::npos) << Log();
}

// The reverse: an https endpoint that serves plain HTTP never gets the request.
// Over TLS as over plain HTTP, a cancel from another thread or the deadline ends the exchange
// wherever it waits: in the handshake with a listener that never answers, or in a stalled
// answer.
TEST_F(TlsTest, ACancelOrTheDeadlineEndsTheExchangeWhereverItWaits) {
    StartDaemon(true, Certificate("server"));
    ASSERT_TRUE(SendTls(PutRequest("big.bin", RandomContent(300 * 1024, 4)), "localhost",
                        kTls + "/ca.pem")
                    .result.ok());
    // Connections complete in its backlog, and nothing more happens.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const struct {
        const char* name;
        std::uint16_t port;  // 0: the daemon's
        const char* fault;
        int cancelAfterMs;   // -1: no cancel, the 1 s deadline ends it
        ExchangeError expected;
    } cases[] = {
        {"cancel in the handshake", silent.local_endpoint().port(), "", 300, ExchangeError::Stopped},
        {"cancel in a stalled answer", 0, "stall-after-1000", 300, ExchangeError::Stopped},
        {"deadline in the handshake", silent.local_endpoint().port(), "", -1,
         ExchangeError::TimedOut},
        {"deadline in a stalled answer", 0, "stall-after-1000", -1, ExchangeError::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        netproto::ExchangeCancel cancel;
        netproto::ExchangeOptions options;
        if (*c.fault != 0) {
            options = WithFault(c.fault);
        }
        options.cancel = &cancel;
        std::thread canceller([&] {
            if (c.cancelAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelAfterMs));
                cancel.Cancel();
            }
        });
        const Outcome ended = SendTls(GetRequest("big.bin"), "localhost", kTls + "/ca.pem", options,
                                      std::chrono::seconds(1), c.port);
        canceller.join();
        EXPECT_EQ(ended.result.error, c.expected)
            << ToString(ended.result.error) << ": " << ended.result.detail;
        EXPECT_LT(ended.took, std::chrono::milliseconds(2500));
    }
}

// Refused before its body was read, a client still sending it reads why over TLS as well.
TEST_F(TlsTest, ARefusalBeforeTheBodyReachesTheClient) {
    StartDaemon(true, Certificate("server"));
    netproto::ExchangeOptions options = WithFault("status-503");
    const Outcome refused = SendTls(PutRequest("refused.bin", RandomContent(4 << 20, 8)),
                                    "localhost", kTls + "/ca.pem", options);
    EXPECT_EQ(refused.result.error, ExchangeError::HttpError) << refused.result.detail;
    EXPECT_EQ(refused.result.httpStatus, 503);
    EXPECT_EQ(Stored("refused.bin"), "");
}

TEST_F(TlsTest, TlsToAPlainDaemonCantConnect) {
    StartDaemon(false);
    const Outcome refused = SendTls(PutRequest("never.txt", "x"), "localhost", kTls + "/ca.pem");
    EXPECT_EQ(refused.result.error, ExchangeError::CantConnect) << refused.result.detail;
    EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/never.txt")));
}

TEST_F(TlsTest, AnUnreadableCaFileIsSaid) {
    StartDaemon(false, Certificate("server"));
    const Outcome refused = SendTls(ListRequest(), "localhost", base_ + "/no-such-ca.pem");
    EXPECT_EQ(refused.result.error, ExchangeError::TlsUnavailable) << refused.result.detail;
    EXPECT_NE(refused.result.detail.find("no-such-ca.pem"), std::string::npos)
        << refused.result.detail;
}

TEST_F(TlsDaemonTest, AKeyThatIsNotTheCertificatesIsRefusedAtStart) {
    if (!DaemonProcess::ControlsProcess()) {
        GTEST_SKIP() << "this platform can't tell when the daemon exits";
    }
    const std::vector<std::string> mismatched = {"--root", base_ + "/root", "--secret-file",
                                                 base_ + "/secret", "--tls-cert",
                                                 kTls + "/server.pem", "--tls-key",
                                                 kTls + "/other-name.key"};
    std::string error;
    EXPECT_FALSE(daemon_.Start(REVADUZOR_DAEMON_PROGRAM, mismatched, base_ + "/port", error));
    EXPECT_NE(Log().find("--tls-key"), std::string::npos) << Log();
}

// With TLS the daemon may listen on any address.
TEST_F(TlsTest, TlsServesAnyAddress) {
    std::vector<std::string> anyAddress = Certificate("server");
    anyAddress.insert(anyAddress.end(), {"--listen", "0.0.0.0"});
    StartDaemon(false, anyAddress);
    const Outcome served = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
    EXPECT_TRUE(served.result.ok()) << served.result.detail;
}

}  // namespace

namespace {

using namespace daemontest;

// Unfinished handshakes hold no slot a client needs: more of them than one address may have
// waiting, and the oldest goes for each newcomer; one not finished in time is closed.
TEST_F(TlsTest, UnfinishedHandshakesKeepNoClientOut) {
    std::vector<std::string> options = Certificate("server");
    options.insert(options.end(), {"--max-waiting-connections-per-peer", "16",
                                   "--handshake-timeout-ms", "600000"});
    StartDaemon(false, options);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 24; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(idle.back()->Write(std::string("\x16\x03\x01", 3)));  // a record begun
    }
    for (int i = 0; i < 3; ++i) {
        const Outcome served = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
        EXPECT_TRUE(served.result.ok()) << i << ": " << served.result.detail;
    }
}

TEST_F(TlsTest, AHandshakeNotDoneWithinItsTimeOutIsClosed) {
    std::vector<std::string> options = Certificate("server");
    options.insert(options.end(), {"--handshake-timeout-ms", "200", "--io-timeout-ms", "600000"});
    StartDaemon(false, options);
    RawConnection slow(port());
    ASSERT_TRUE(slow.Write(std::string("\x16\x03\x01", 3)));
    slow.ReadWithin(std::chrono::seconds(30));
    EXPECT_TRUE(slow.closed()) << "the handshake's time-out did not hold";
    const Outcome after = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
    EXPECT_TRUE(after.result.ok()) << after.result.detail;
}

}  // namespace
