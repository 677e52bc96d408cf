// Requests that end other than by their answer: a time-out, a Cancel in flight, and
// reVaduzorSvcFini while requests run and results are being delivered.
#include <thread>

#include "HostSession.h"
#include "NetworkDaemon.h"
#include "WYCmdSvcErrors.h"
#include "WYCmdSvcLocal.h"

namespace librarytest {
namespace {

const char kTarget[] = "DIZederad";
const char kService[] = "StorageSvc";

// Stands in front of the embedded store: each request waits until the test lets it go (or its
// task ends), then goes on to the store.
class HeldStore final : public WYCmdSvr::LocalService {
public:
    HeldStore() { store_ = WYCmdSvr::wyCmdSvcRegisterLocalService(kTarget, kService, this); }
    ~HeldStore() { WYCmdSvr::wyCmdSvcRegisterLocalService(kTarget, kService, store_); }

    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        ++entered;
        // A write of nothing asks whether the task still waits for its reply.
        while (!released_.load() && reply.Write(nullptr, 0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (reply.Write(nullptr, 0)) {
            store_->Handle(userId, request, length, reply);
        }
        ++left;
    }
    void Release() { released_ = true; }

    std::atomic<int> entered{0};
    std::atomic<int> left{0};

private:
    WYCmdSvr::LocalService* store_ = nullptr;
    std::atomic<bool> released_{false};
};

bool WaitUntil(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using Lifecycle = HostSession;

// The held store stands in front of the embedded one; over the network, the fault tests hold
// requests at the daemon instead.
#define SKIP_OVER_THE_NETWORK()                                          \
    if (OverTheNetwork()) {                                              \
        GTEST_SKIP() << "in process only; see the fault tests";          \
    }

TEST_F(Lifecycle, ARequestThatOutlivesItsTimeOutEndsWithTheTimeOutCode) {
    SKIP_OVER_THE_NETWORK();
    HeldStore held;
    const auto sent = std::chrono::steady_clock::now();
    const Result result = Wait(storage_->GetFile(kDisk, "/f", 0, 300));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.status(), WYCmdSvr::kErrorTimeout);
    EXPECT_TRUE(WaitUntil([&] { return held.left == 1; }));  // the store was told to stop
}

TEST_F(Lifecycle, NoSinkHearsOfARequestCancelledInFlight) {
    SKIP_OVER_THE_NETWORK();
    ASSERT_EQ(PutAndWait("/f", RandomBytes(200 * 1024, 5)).status(), 0);
    HeldStore held;
    const reVaduzor::TaskId cancelled = storage_->GetFile(kDisk, "/f", 0, 0);
    const reVaduzor::TaskId kept = storage_->GetFile(kDisk, "/f", 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return held.entered == 2; }));
    EXPECT_EQ(storage_->Cancel(cancelled), 1);
    held.Release();
    EXPECT_EQ(Wait(kept).items.at(0).data.size(), 200u * 1024);
    EXPECT_TRUE(WaitUntil([&] { return held.left == 2; }));
    EXPECT_EQ(storage_->Cancel(cancelled), 0);
    EXPECT_EQ(sink_.Heard(cancelled), 0);
}

// Requests keep running and a sink is inside OnResult when Fini comes; Fini returns, no sink
// hears anything after it, and the next session works.
TEST_F(Lifecycle, FiniWithRequestsInFlightAndResultsBeingDelivered) {
    ASSERT_EQ(PutAndWait("/f", RandomBytes(300 * 1024, 8)).status(), 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        sink_.Unsilence();
        std::atomic<int> inside{0};
        sink_.SetThen([&](reVaduzor::TaskId, const Result&) {
            ++inside;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        for (int i = 0; i < 40; ++i) {
            storage_->GetFile(kDisk, "/f", 0, 0);
            storage_->ListFolder(kDisk, "/");
        }
        ASSERT_TRUE(WaitUntil([&] { return inside > 0; }));
        reVaduzor::reVaduzorSvcFini();
        sink_.Silence();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(sink_.AfterSilence(), 0);
        storage_ = nullptr;
        sink_.SetThen(nullptr);

        RecordingSink next;
        reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
        ASSERT_NE(storage, nullptr);
        storage->Initialize(kApp, user_, "CN");
        storage->Advise(&next);
        const reVaduzor::TaskId id = storage->GetFile(kDisk, "/f", 0, 0);
        ASSERT_GT(id, 0);
        EXPECT_EQ(next.Await(id).items.at(0).data.size(), 300u * 1024);
        // The session of the next round.
        storage->Unadvise(&next);
        reVaduzor::reVaduzorSvcFini();
        Open("CN", true);
    }
}

// A sink asks for the service from inside OnResult while another thread runs Fini.
TEST_F(Lifecycle, ASinkAsksForTheServiceWhileFiniRuns) {
    // The held store keeps the first result back until every request is sent; over the network
    // a request sent after it would wait for the lock its sink holds until Fini begins.
    SKIP_OVER_THE_NETWORK();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> finiStarted{false};
        std::atomic<int> asked{0};
        sink_.SetThen([&](reVaduzor::TaskId, const Result&) {
            WaitUntil([&] { return finiStarted.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // well into Fini
            reVaduzor::reVaduzorGetSvc();
            ++asked;
        });
        // Held until all are sent: the first result keeps the library's lock until Fini has
        // begun, and a request sent meanwhile would wait for that lock.
        HeldStore held;
        for (int i = 0; i < 4; ++i) {
            storage_->ListFolder(kDisk, "/");
        }
        const std::size_t heardBefore = sink_.HeardAll().size();
        std::thread fini([&] {
            WaitUntil([&] { return sink_.HeardAll().size() > heardBefore; });
            finiStarted = true;
            reVaduzor::reVaduzorSvcFini();
        });
        held.Release();
        fini.join();
        EXPECT_GE(asked.load(), 1);
        sink_.SetThen(nullptr);
        storage_ = nullptr;
        // The sink may have made a new service; this session ends it too.
        reVaduzor::reVaduzorSvcFini();
        Open("CN", true);
    }
}

}  // namespace
}  // namespace librarytest
