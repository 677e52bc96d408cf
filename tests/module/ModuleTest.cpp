// The two exports, through the shared library as a host loads it, with the lines the log
// library writes read back from its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ModulePath.h"
#include "ScriptedCmdService.h"
#include "reVaduzor/reVaduzor.h"

namespace {

using Lines = std::vector<std::string>;

// The log file the library writes beside itself: <library folder>/LOG/KU_reVaduzor.log.
std::string LogFilePath() {
    const std::string library =
        host::ModuleFileOf(reinterpret_cast<const void*>(&reVaduzor::reVaduzorGetSvc));
    const std::string folder = library.substr(0, library.rfind(host::kDirSeparator));
    return folder + host::kDirSeparator + "LOG" + host::kDirSeparator + "KU_reVaduzor.log";
}

// Reads the lines appended to the log since construction, as "L<level> <text>".
class LogTail {
public:
    LogTail() : offset_(Size()) {}

    Lines Read() const {
        std::ifstream file(LogFilePath(), std::ios::binary);
        file.seekg(offset_);
        Lines lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') {  // Windows writes text lines with CRLF
                line.pop_back();
            }
            const std::size_t level = line.find("] L");
            lines.push_back(level == std::string::npos ? line : line.substr(level + 2));
        }
        return lines;
    }

private:
    static std::streamoff Size() {
        std::ifstream file(LogFilePath(), std::ios::binary | std::ios::ate);
        return file ? static_cast<std::streamoff>(file.tellg()) : 0;
    }

    std::streamoff offset_;
};

const Lines kIdleClose = {"L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                          "L64 Remove StorageCollectionMgr, cout = 0"};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { reVaduzor::reVaduzorSvcFini(); }
    void TearDown() override { reVaduzor::reVaduzorSvcFini(); }
};

TEST_F(ModuleTest, OneServiceAndOneInitLineForRepeatedCalls) {
    LogTail log;
    reVaduzor::IYmStorage* first = reVaduzor::reVaduzorGetSvc();
    reVaduzor::IYmStorage* second = reVaduzor::reVaduzorGetSvc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(log.Read(), (Lines{"L64 reVaduzor::Init Log init"}));
}

TEST_F(ModuleTest, ConcurrentFirstCallsShareOneService) {
    LogTail log;
    std::vector<std::thread> callers;
    std::vector<reVaduzor::IYmStorage*> services(8);
    std::atomic<bool> go{false};
    for (auto& service : services) {
        callers.emplace_back([&go, &service] {
            while (!go) {
                std::this_thread::yield();
            }
            service = reVaduzor::reVaduzorGetSvc();
        });
    }
    go = true;
    for (auto& caller : callers) {
        caller.join();
    }
    for (auto* service : services) {
        EXPECT_EQ(service, services.front());
    }
    EXPECT_EQ(log.Read(), (Lines{"L64 reVaduzor::Init Log init"}));
}

TEST_F(ModuleTest, FiniWithoutServiceWritesNothing) {
    LogTail log;
    reVaduzor::reVaduzorSvcFini();
    reVaduzor::reVaduzorSvcFini();
    EXPECT_TRUE(log.Read().empty());
}

TEST_F(ModuleTest, FiniOfAnIdleServiceWritesTheCloseLinesOnce) {
    reVaduzor::reVaduzorGetSvc();
    LogTail log;
    reVaduzor::reVaduzorSvcFini();
    reVaduzor::reVaduzorSvcFini();
    EXPECT_EQ(log.Read(), kIdleClose);
}

TEST_F(ModuleTest, FiniEndsOutstandingTasksAndCountsWaitingCollections) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    ASSERT_EQ(storage->FileAct04(1, "/b", 0), 5);
    commands.ClearCalls();
    LogTail log;

    reVaduzor::reVaduzorSvcFini();

    EXPECT_EQ(commands.Calls(),
              (std::vector<std::string>{"3:Stop()", "3:Release()", "5:Stop()", "5:Release()"}));
    EXPECT_EQ(log.Read(), (Lines{"L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                                 "L64 Remove StorageCollectionMgr, cout = 2"}));
}

// A sink that asks for the service while Fini, on another thread, waits in RemoveEventSink for
// the delivery it runs in: it gets the service going down, and a request it makes is refused.
TEST_F(ModuleTest, SinkAskingForTheServiceDuringFiniGetsItWithoutWaiting) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");

    struct AskingSink final : reVaduzor::IYmStorageSink {
        int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override {
            found = reVaduzor::reVaduzorGetSvc();
            requested = found->FileAct04(1, "/again", 0);
            return 0;
        }
        reVaduzor::IYmStorage* found = nullptr;
        reVaduzor::TaskId requested = -1;
    } sink;
    storage->Advise(&sink);
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);

    bool deliveryFinished = false;
    commands.OnRemoveEventSink([&deliveryFinished](WYCmdSvr::IWYCmdServiceEvent* events) {
        auto delivery =
            std::async(std::launch::async, [events] { events->OnDataError(3, 7, 0); });
        deliveryFinished = delivery.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    reVaduzor::reVaduzorSvcFini();
    commands.OnRemoveEventSink(nullptr);

    EXPECT_TRUE(deliveryFinished);
    EXPECT_EQ(sink.found, storage);
    EXPECT_EQ(sink.requested, 0);
}

// The first Stop of any task fails; later ones succeed.
void FailTheFirstStop(testsupport::ScriptedCmdService& commands) {
    auto failed = std::make_shared<bool>(false);
    commands.OnTaskCall("Stop", [failed](testsupport::ScriptedTask&) {
        if (!*failed) {
            *failed = true;
            throw std::runtime_error("scripted failure");
        }
    });
}

// A failed Fini leaves a service that still sends requests.
TEST_F(ModuleTest, ServiceStillSendsAfterAFailedFini) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    FailTheFirstStop(commands);
    EXPECT_THROW(reVaduzor::reVaduzorSvcFini(), std::runtime_error);
    EXPECT_EQ(reVaduzor::reVaduzorGetSvc(), storage);
    EXPECT_EQ(storage->FileAct04(1, "/b", 0), 5);
    reVaduzor::reVaduzorSvcFini();
}

// The first Fini fails in a Stop and leaves the service; the second finishes the teardown
// without ending any task again.
TEST_F(ModuleTest, FiniAfterAFailedFiniEndsNoTaskTwice) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    ASSERT_EQ(storage->FileAct04(1, "/b", 0), 5);
    commands.ClearCalls();
    FailTheFirstStop(commands);

    EXPECT_THROW(reVaduzor::reVaduzorSvcFini(), std::runtime_error);
    EXPECT_EQ(commands.Calls(),
              (std::vector<std::string>{"3:Stop()", "3:Release()", "5:Stop()", "5:Release()"}));
    commands.ClearCalls();
    LogTail log;
    reVaduzor::reVaduzorSvcFini();
    EXPECT_TRUE(commands.Calls().empty());
    EXPECT_EQ(log.Read(), (Lines{"L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                                 "L64 Remove StorageCollectionMgr, cout = 2"}));
}

TEST_F(ModuleTest, ServiceAfterFiniStartsOver) {
    testsupport::ScriptedCmdService commands;
    reVaduzor::reVaduzorGetSvc()->Initialize("app", "u1", "CN");
    reVaduzor::reVaduzorSvcFini();

    LogTail log;
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u2", "TW");
    commands.QueueTaskIds({9});
    commands.ClearCalls();
    EXPECT_EQ(storage->FileAct04(1, "/a", 0), 9);
    EXPECT_EQ(commands.Task(9)->requestData().find("<UID>u2</UID>") != std::string::npos, true);
    reVaduzor::reVaduzorSvcFini();

    Lines expected = {"L64 reVaduzor::Init Log init", "L64 reVaduzor::Close",
                      "L64 Remove TaskMgr, cout = 0", "L64 Remove StorageCollectionMgr, cout = 1"};
    EXPECT_EQ(log.Read(), expected);
}

class NullSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override { return 0; }
};

TEST_F(ModuleTest, ErrorEventLogsTheCodeOrThatTheRequestIsUnknown) {
    testsupport::ScriptedCmdService commands;
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    NullSink sink;
    storage->Advise(&sink);
    commands.QueueTaskIds({4});
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 4);
    LogTail log;

    commands.FireDataError(4, -1234);
    commands.FireDataError(4, -1234);  // over: no longer known
    commands.FireDataError(8, 1);

    EXPECT_EQ(log.Read(), (Lines{"L64 OnDataError DataError()!! Error code = -1234",
                                 "L64 OnDataError Not found!!", "L64 OnDataError Not found!!"}));
    storage->Unadvise(&sink);
    reVaduzor::reVaduzorSvcFini();  // while its tasks still exist
}

}  // namespace
