// A daemon short of descriptors keeps both its listeners: what it can't accept now waits in the
// backlog and is served once descriptors are free, and idle metrics connections can't use them
// up at all. The daemon runs under prlimit with a low RLIMIT_NOFILE.
#include "DaemonFixture.h"

namespace {

using namespace daemontest;

constexpr const char* kPrlimit = "/usr/bin/prlimit";

bool LogHas(const std::string& logFile, const std::string& text) {
    std::ifstream in(logFile);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
               .find(text) != std::string::npos;
}

class DescriptorTest : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        if (!IsSkipped() && !fs::exists(kPrlimit)) {
            GTEST_SKIP() << "no " << kPrlimit;
        }
    }
    void StartWithDescriptors(const std::string& limit) {
        const std::vector<std::string> arguments = {
            "--nofile=" + limit + ":" + limit, "--", REVADUZOR_DAEMON_PROGRAM,
            "--root", base_ + "/root", "--secret-file", base_ + "/secret",
            "--io-timeout-ms", "5000", "--max-connections-per-peer", "64",
            // Idle connections are not given up for new ones: they are to use descriptors up.
            "--max-waiting-connections", "1000", "--max-waiting-connections-per-peer", "1000",
            "--metrics-listen", "127.0.0.1:0", "--metrics-port-file", base_ + "/metrics-port"};
        std::string error;
        ASSERT_TRUE(daemon_.Start(kPrlimit, arguments, base_ + "/port", error)) << error;
        std::ifstream(base_ + "/metrics-port") >> metricsPort_;
        ASSERT_NE(metricsPort_, 0);
    }
    // Idle connections to `port`, which send nothing.
    std::vector<std::unique_ptr<RawConnection>> Idle(std::uint16_t to, int count) {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(std::make_unique<RawConnection>(to));
        }
        return held;
    }
    void ExpectServed(const char* when) {
        SCOPED_TRACE(when);
        const std::string content = RandomContent(10000, 7);
        ASSERT_NO_FATAL_FAILURE(Store("f.bin", content));
        const Outcome got = Send(GetRequest("f.bin"));
        ASSERT_TRUE(got.result.ok()) << got.result.detail;
        EXPECT_TRUE(Split(got.body).payload == content);
    }

    std::uint16_t metricsPort_ = 0;
};

TEST_F(DescriptorTest, RunningOutOfDescriptorsStopsNoListener) {
    ASSERT_NO_FATAL_FAILURE(StartWithDescriptors("64"));
    EXPECT_TRUE(LogHas(daemon_.logFile(), "open-file limit (64) is below"));

    // Far more idle metrics connections than descriptors: the listener holds a few only.
    {
        const auto scrapers = Idle(metricsPort_, 100);
        ExpectServed("while idle metrics connections are held");
    }

#ifdef REVADUZOR_UNDEFINED_SANITIZER
    // UBSan checks the type of an exception it has not seen (the one a connection's I/O
    // context throws for want of descriptors) through a pipe of its own, which a process out of
    // descriptors can't have, and then ends the process.
    GTEST_SKIP() << "UBSan can't check types in a process out of descriptors";
#endif
    // Idle storage connections use the descriptors up; accepting then fails for a while.
    {
        const auto idle = Idle(port(), 80);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!LogHas(daemon_.logFile(), "accept failed") &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(LogHas(daemon_.logFile(), "accept failed"));
    }
    ExpectServed("after the descriptors ran out");
    RawConnection scrape(metricsPort_);
    ASSERT_TRUE(scrape.Write("GET /metrics HTTP/1.1\r\nHost: m\r\n\r\n"));
    EXPECT_EQ(StatusOf(scrape.ReadWithin(std::chrono::seconds(10))), 200);
}

}  // namespace
