// Requests over the network route that the daemon, told to misbehave, or its end, keeps from
// their answer: each ends with one error result of the command service's code, and nothing that
// was stored before is lost. Only over the network; skipped in the in-process run.
#include <chrono>
#include <map>
#include <vector>
#include <thread>

#include "HostSession.h"
#include "NetworkDaemon.h"
#include "WYCmdSvcErrors.h"

namespace librarytest {
namespace {

constexpr std::size_t kFileBytes = 300 * 1024;

// The error of a failed request: the last item. A failure after the first part of the answer
// comes after the header item that part made.
int ErrorOf(const Result& result) { return result.items.empty() ? -1 : result.items.back().status; }

class Faults : public HostSession {
protected:
    void SetUp() override {
        if (!OverTheNetwork()) {
            GTEST_SKIP() << "only over the network route";
        }
        HostSession::SetUp();
        content_ = RandomBytes(kFileBytes, 11);
        ASSERT_EQ(PutAndWait("/f", content_).status(), 0);
    }
    void TearDown() override {
        SetDaemonFault("");
        HostSession::TearDown();
    }

    std::string content_;
};

TEST_F(Faults, EachFaultEndsTheRequestWithOneErrorOfItsCode) {
    const struct {
        const char* instruction;
        int timeOutMs;
        int code;
    } cases[] = {
        {"status-503", 0, WYCmdSvr::kErrorRefusedByService},
        {"reset", 0, WYCmdSvr::kErrorConnectionLost},
        {"break-after-100000", 0, WYCmdSvr::kErrorConnectionLost},
        {"stall-after-100000", 1500, WYCmdSvr::kErrorTimeout},
        {"bad-signature", 0, WYCmdSvr::kErrorUnreadableAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instruction);
        SetDaemonFault(c.instruction);
        const reVaduzor::TaskId id = storage_->GetFile(kDisk, "/f", 0, c.timeOutMs);
        const Result result = Wait(id);
        EXPECT_EQ(ErrorOf(result), c.code);
        for (const Item& item : result.items) {
            EXPECT_TRUE(item.data.empty());  // no payload from an answer that did not end
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sink_.Heard(id), 1);
    }
    SetDaemonFault("");
    EXPECT_EQ(Wait(storage_->GetFile(kDisk, "/f", 0, 0)).items.at(0).data, content_);
}

// Many requests with one short time-out while the daemon stalls: the workers are held to the
// deadline by the first ones, and the rest time out while they wait for a worker, some taken up
// by a worker just then. Every one ends with the time-out, none with a connection failure.
TEST_F(Faults, RequestsTimingOutWhileTheyWaitForAWorkerEndWithTheTimeOut) {
    SetDaemonFault("stall-after-100000");
    std::vector<reVaduzor::TaskId> ids;
    for (int i = 0; i < 300; ++i) {
        ids.push_back(storage_->GetFile(kDisk, "/f", 0, 1500));
    }
    std::map<int, int> codes;
    for (const reVaduzor::TaskId id : ids) {
        ++codes[ErrorOf(Wait(id))];
    }
    SetDaemonFault("");
    EXPECT_EQ(codes[WYCmdSvr::kErrorTimeout], static_cast<int>(ids.size()))
        << "connection failures: " << codes[WYCmdSvr::kErrorConnectionFailed];
}

TEST_F(Faults, NoSinkHearsOfARequestCancelledWhileTheAnswerStalls) {
    SetDaemonFault("stall-after-100000");
    const reVaduzor::TaskId cancelled = storage_->GetFile(kDisk, "/f", 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the answer
    EXPECT_EQ(storage_->Cancel(cancelled), 1);
    SetDaemonFault("");
    EXPECT_EQ(Wait(storage_->GetFile(kDisk, "/f", 0, 0)).items.at(0).data, content_);
    EXPECT_EQ(sink_.Heard(cancelled), 0);
}

TEST_F(Faults, NoDaemonListeningEndsWithTheConnectionFailureWithinTheTimeOut) {
    StopDaemon();
    const auto sent = std::chrono::steady_clock::now();
    const Result result = Wait(storage_->GetFile(kDisk, "/f", 0, 1000));
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(StartDaemonAgain());
    EXPECT_EQ(ErrorOf(result), WYCmdSvr::kErrorConnectionFailed);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(Faults, DaemonKilledHalfWayThroughAReply) {
    SetDaemonFault("stall-after-100000");
    const reVaduzor::TaskId id = storage_->GetFile(kDisk, "/f", 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!KillDaemon()) {
        StopDaemon();  // where it can't be killed, an ended connection at least
    }
    const Result result = Wait(id);
    SetDaemonFault("");
    ASSERT_TRUE(StartDaemonAgain());
    EXPECT_EQ(ErrorOf(result), WYCmdSvr::kErrorConnectionLost);
}

// Killed while a new version is on its way in, the daemon leaves the stored file whole: the
// old version, or the new one if it landed first, never a mix or a part.
TEST_F(Faults, DaemonKilledDuringAPutLeavesTheStoredFileWhole) {
    const std::string next = RandomBytes(8 << 20, 12);
    const reVaduzor::TaskId id = Put("/f", next);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool killed = KillDaemon();
    const Result result = Wait(id);
    if (killed) {
        ASSERT_TRUE(StartDaemonAgain());
    }
    const std::string stored = Wait(storage_->GetFile(kDisk, "/f", 0, 0)).items.at(0).data;
    EXPECT_TRUE(stored == content_ || stored == next) << stored.size() << " bytes stored";
    if (result.status() == 0) {
        EXPECT_EQ(stored, next);
    }
}

}  // namespace
}  // namespace librarytest
