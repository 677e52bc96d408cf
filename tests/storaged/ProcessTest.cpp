// A daemon that dies or is stopped while a request is in flight.
#include "DaemonFixture.h"

#include <boost/asio/connect.hpp>

#include <atomic>
#include <ctime>
#include <fstream>
#include <iterator>

namespace {

using namespace daemontest;
using netproto::ExchangeError;

class DaemonProcessTest : public DaemonTest {
protected:
    // The base set-up runs first because it may skip the test itself; IsSkipped() keeps a second
    // skip from being added to that one.
    void SetUp() override {
        DaemonTest::SetUp();
        if (!IsSkipped() && !DaemonProcess::ControlsProcess()) {
            GTEST_SKIP() << "this platform can't end or wait for the daemon process";
        }
    }
};

TEST_F(DaemonProcessTest, KilledHalfWayThroughAnAnswerIsConnectionLost) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", RandomContent(2 * 1024 * 1024, 5)));
    // The stall keeps the answer unfinished until the kill.
    const Outcome got = Send(GetRequest("big.bin"), WithFault("stall-after-100000"),
                             std::chrono::seconds(20), UserKey(), [this](std::size_t received) {
                                 // `received` is a running total. The daemon stalls at 100000
                                 // bytes, so the kill comes when exactly that much has arrived,
                                 // and the size check below can ask for equality.
                                 if (received >= 100000) {
                                     daemon_.Kill();
                                 }
                             });
    EXPECT_EQ(got.result.error, ExchangeError::ConnectionLost) << got.result.detail;
    EXPECT_EQ(got.body.size(), 100000u);
    // The exchange had 20 s to run. Ending within 4 s shows that the broken connection ended it,
    // not the deadline.
    EXPECT_LT(got.took, std::chrono::seconds(4));
}

TEST_F(DaemonProcessTest, KilledDuringAPutLeavesTheStoredFileAsItWas) {
    StartDaemon();
    const std::string before = RandomContent(100000, 11);
    ASSERT_NO_FATAL_FAILURE(Store("kept.bin", before));

    RawRequest put;
    put.body = PutRequest("kept.bin", RandomContent(4 * 1024 * 1024, 12));
    const std::string text = put.Text();
    // The half request goes first, while the old content is still certain to be the right answer.
    // The whole request follows, after which either version may be there.
    for (const std::size_t sent : {text.size() / 2, text.size()}) {
        namespace net = boost::asio;
        net::io_context ioc;
        net::ip::tcp::socket socket(ioc);
        // port() is asked anew in each round, since the daemon has been started again in between.
        socket.connect({net::ip::make_address("127.0.0.1"), port()});
        net::write(socket, net::buffer(text.data(), sent));
        // write returns once the system has taken the bytes, not once the daemon has handled them,
        // so the kill can land at any stage of the put.
        daemon_.Kill();
        // Whatever the daemon had done, the file holds one whole version, and with half a
        // request it can only be the old one.
        const std::string now = Stored("kept.bin");
        if (sent < text.size()) {
            EXPECT_TRUE(now == before) << "half a request changed the file";
        } else {
            // The payload is the tail of the request body, so the file is compared with as many
            // bytes from the body's end.
            EXPECT_TRUE(now == before || now == put.body.substr(put.body.size() - now.size()))
                << "the file holds neither version whole: " << now.size() << " bytes";
            // Any shorter tail of the payload would pass the comparison above, so the size must
            // also be that of one version: 100000 or 4194304 bytes.
            EXPECT_TRUE(now.size() == before.size() || now.size() == 4 * 1024 * 1024);
        }
        // The new daemon works on the same root, and its answer must match what is on disk after
        // the kill.
        StartDaemon();
        const Outcome got = Send(GetRequest("kept.bin"));
        ASSERT_TRUE(got.result.ok()) << got.result.detail;
        EXPECT_EQ(Split(got.body).Status(), "0");
        EXPECT_TRUE(Split(got.body).payload == Stored("kept.bin"));
        if (Stored("kept.bin") != before) {
            break;  // the whole put landed before the kill; nothing more to compare with
        }
    }
}

TEST_F(DaemonProcessTest, SigtermFinishesTheAnswerInFlightThenRefusesConnections) {
    StartDaemon();
    const std::string content = RandomContent(3 * 1024 * 1024, 9);
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", content));
    std::thread stopper;
    const Outcome got = Send(GetRequest("big.bin"), {}, std::chrono::seconds(20), UserKey(),
                             [&](std::size_t) {
                                 // The callback runs for each piece received, but `stopper` is
                                 // joinable from the first one on, so the stop is asked for once.
                                 // It needs a thread of its own: Stop() waits for the daemon to
                                 // end, and the daemon can't finish its answer unless this
                                 // callback returns and reading goes on.
                                 if (!stopper.joinable()) {
                                     stopper = std::thread([this] { daemon_.Stop(); });
                                     // Slow reading keeps the answer in flight past the signal.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                 }
                             });
    const std::uint16_t was = port();
    // Joined before any assertion can leave the test, since destroying a joinable thread ends the
    // program. It also means the daemon is gone before the next connection is tried.
    stopper.join();
    ASSERT_TRUE(got.result.ok()) << got.result.detail;
    EXPECT_TRUE(Split(got.body).payload == content);
    const netproto::ExchangeResult after = netproto::Exchange(
        {"127.0.0.1", was}, UserKey(), "app", "u1", "DIZederad", "StorageSvc", nullptr,
        0, netproto::Clock::now() + std::chrono::milliseconds(300),
        [](const unsigned char*, std::size_t) { return true; });
    // CantConnect, rather than a lost connection or a time-out, shows that nothing listens on the
    // old port.
    EXPECT_EQ(after.error, ExchangeError::CantConnect) << after.detail;
}

// A client that trickles its body keeps to each read's time-out and to its deadline for a
// long while; a stop cuts it once the grace is over.
TEST_F(DaemonProcessTest, ATricklingClientHoldsUpTheStopNoLongerThanTheGrace) {
    StartDaemon(true, {"--stop-grace-ms", "1000"});  // I/O time-out 5 s, 64 KiB/s
    RawRequest put;
    put.body = PutRequest("slow.bin", RandomContent(1024 * 1024, 3));
    RawConnection connection(port());
    ASSERT_TRUE(connection.Write(put.Head()));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // At one byte per 100 ms, the 1 MiB body would take more than a day, so only the stop can
        // end this request during the test. Each byte still arrives far inside the 5 s time-out.
        for (std::size_t i = 0; i < put.body.size() && !done; ++i) {
            if (!connection.Write(put.body.substr(i, 1))) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Gives the daemon time to read the head, so that the request is in flight when the stop
    // comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    daemon_.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    // Set before the join, which would otherwise wait for as long as the writes keep succeeding.
    done = true;
    trickle.join();
    // The lower bound leaves 100 ms of slack under the 1000 ms grace. The upper one stays well
    // below the 5 s time-out, so a stop that waited for that instead would fail.
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "the grace was not given";
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // A put that was cut off must leave nothing under the file's final name.
    EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/slow.bin")));
}

// Plain HTTP, signed but not encrypted, is served on loopback alone unless told otherwise.
TEST_F(DaemonProcessTest, AnotherAddressThanLoopbackNeedsInsecurePlain) {
    std::string error;
    // Start is called directly because a failure is expected here. The log must then name the
    // option that would allow the address, so that an operator learns what to add.
    EXPECT_FALSE(daemon_.Start(REVADUZOR_DAEMON_PROGRAM,
                               {"--root", base_ + "/root", "--secret-file", base_ + "/secret",
                                "--listen", "0.0.0.0"},
                               base_ + "/port", error));
    std::ifstream log(NativePath(daemon_.logFile()));
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("--insecure-plain"), std::string::npos) << said;
    daemon_.Stop();
    StartDaemon(true, {"--listen", "0.0.0.0", "--insecure-plain"});
    const Outcome served = Send(GetRequest("none"));
    EXPECT_TRUE(served.result.ok()) << served.result.detail;
}

TEST_F(DaemonProcessTest, AnIdleConnectionDoesNotHoldUpTheStop) {
    StartDaemon();  // with an I/O time-out of 5 s
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket idle(ioc);
    idle.connect({net::ip::make_address("127.0.0.1"), port()});
    // Lets the daemon accept the connection first, so that it is waiting on a client that has sent
    // nothing when the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    daemon_.Stop();
    // The 2 s limit is below the 5 s I/O time-out, so a stop that sat out the idle read would
    // fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
