// An exchange over TLS whose answer stalls still ends at once on a cancel from another thread,
// and at its deadline without one: both must reach through the TLS layer to the socket.
#include "TlsFixture.h"

namespace {

using namespace daemontest;
using netproto::ExchangeError;

TEST_F(TlsTest, AStalledAnswerEndsOnACancelOrAtTheDeadline) {
    StartDaemon(true, Certificate("server"));
    const Outcome put =
        SendTls(PutRequest("big.bin", RandomContent(300 * 1024, 5)), "localhost", kTls + "/ca.pem");
    ASSERT_TRUE(put.result.ok()) << put.result.detail;
    const struct {
        const char* name;
        bool cancel;  // after 300 ms; else the deadline, 1500 ms, ends it
        ExchangeError error;
    } cases[] = {
        {"a cancel", true, ExchangeError::Stopped},
        {"the deadline", false, ExchangeError::TimedOut},
    };
    for (const auto& c : cases) {
        netproto::ExchangeCancel cancel;
        netproto::ExchangeOptions options = WithFault("stall-after-1000");
        options.caFile = NativePath(kTls + "/ca.pem");
        options.cancel = &cancel;
        std::thread canceller([&] {
            if (c.cancel) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel.Cancel();
            }
        });
        netproto::Endpoint endpoint{"localhost", port()};
        endpoint.tls = true;
        const std::string request = GetRequest("big.bin");
        std::size_t received = 0;
        const auto start = netproto::Clock::now();
        const netproto::ExchangeResult result = netproto::Exchange(
            endpoint, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(request.data()), request.size(),
            start + std::chrono::milliseconds(c.cancel ? 20000 : 1500),
            [&](const unsigned char*, std::size_t length) {
                received += length;
                return true;
            },
            options);
        const auto took = netproto::Clock::now() - start;
        canceller.join();
        EXPECT_EQ(result.error, c.error) << c.name << ": " << result.detail;
        EXPECT_EQ(received, 1000u) << c.name;
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << c.name;
    }
}

}  // namespace
