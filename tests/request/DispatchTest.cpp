/*
 * Sends storage requests to a scripted command service and checks what happens between the host's
 * call and Send. The script queues task ids, records the calls made on tasks as text and can make
 * a chosen call fail or run a hook. Cancel serves as the probe for registration: 1 means that an
 * id was registered, and 0 that it wasn't. A second thread serves as the probe for the lock,
 * because the sending thread may enter it again and would notice nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedCmdService.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CreVaduzorSvc;
using reVaduzor::TaskId;
using Calls = std::vector<std::string>;

// Ignores results; it's for tests that need an advised sink but don't look at what it hears.
class NullSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId /*id*/, reVaduzor::IYmStorageDataCollection* /*results*/) override {
        return 0;
    }
};

// Compares the whole recorded text, arguments included, so a call with another value doesn't
// count.
bool Recorded(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The command service outlives the storage service, as it does in a host.
class Dispatch : public ::testing::Test {
protected:
    // The user id contains markup characters so that an escaped form reaching SetUserId would be
    // visible.
    void SetUp() override { svc.Initialize("app", "<u&1>", "CN"); }

    testsupport::ScriptedCmdService commands;
    CreVaduzorSvc svc;
};

TEST_F(Dispatch, AddressesConfiguresAndSendsTheTaskInOrder) {
    commands.QueueTaskIds({7});
    EXPECT_EQ(svc.GetFile(1, "/f", 0, 0), 7);
    // The log holds only the size of the request data, so the expected size is read from the task.
    // The text of the document isn't checked here.
    const std::string length = std::to_string(commands.Task(7)->requestData().size());
    // The user id goes to the task as given, not escaped as in the document.
    EXPECT_EQ(commands.Calls(), (Calls{"CreateTask", "7:GetTaskId()",
                                       "7:SetTargetName(DIZederad)",
                                       "7:SetServiceName(StorageSvc)", "7:SetUserId(<u&1>)",
                                       "7:SetParameter()", "7:SetMode(0)", "7:SetTimeout(20000)",
                                       "7:SetRequestData(" + length + ")", "7:Send()"}));
}

TEST_F(Dispatch, UserIdIsReadWhenTheRequestIsSent) {
    // Replaces the user id given in SetUp; the request below must carry the new one.
    svc.Initialize("app", "later", "CN");
    commands.QueueTaskIds({8});
    EXPECT_EQ(svc.FileAct04(1, "/f", 0), 8);
    EXPECT_TRUE(Recorded(commands.Calls(), "8:SetUserId(later)"));
}

TEST_F(Dispatch, TimeOutOfZeroOrLessSelectsTheDefault) {
    using Call = std::function<TaskId(CreVaduzorSvc&, int)>;
    const struct {
        const char* operation;
        Call call;
    } operations[] = {
        {"PutFile",
         [](CreVaduzorSvc& s, int t) { return s.PutFile(1, "/p", "", 0, "", t, nullptr, 0); }},
        {"GetFile", [](CreVaduzorSvc& s, int t) { return s.GetFile(1, "/p", 0, t); }},
        {"FileAct04", [](CreVaduzorSvc& s, int t) { return s.FileAct04(1, "/p", t); }},
        {"RenameFile", [](CreVaduzorSvc& s, int t) { return s.RenameFile(1, "/p", "q", t); }},
        {"FolderAct06", [](CreVaduzorSvc& s, int t) { return s.FolderAct06(1, "/f", "s", t); }},
        {"FolderAct07", [](CreVaduzorSvc& s, int t) { return s.FolderAct07(1, "/f", "s", t); }},
    };
    // Zero and negative values become 20000. The default isn't a lower bound, as 1 and 19999 pass
    // unchanged, and there is no upper bound either.
    const struct {
        int requested;
        int handedOn;
    } timeOuts[] = {
        {0, 20000}, {-1, 20000}, {INT_MIN, 20000}, {1, 1}, {19999, 19999},
        {20001, 20001}, {INT_MAX, INT_MAX},
    };
    std::int32_t id = 100;
    for (const auto& operation : operations) {
        for (const auto& timeOut : timeOuts) {
            // Six operations with seven time-outs use the ids 101 to 142, one for each run, so an
            // entry in the log belongs to one run only.
            commands.QueueTaskIds({++id});
            commands.ClearCalls();
            ASSERT_EQ(operation.call(svc, timeOut.requested), id) << operation.operation;
            EXPECT_TRUE(Recorded(commands.Calls(), std::to_string(id) + ":SetTimeout(" +
                                                       std::to_string(timeOut.handedOn) + ")"))
                << operation.operation << " with " << timeOut.requested;
        }
    }
}

TEST_F(Dispatch, ListFolderAlwaysUsesTheDefaultTimeOut) {
    commands.QueueTaskIds({12});
    EXPECT_EQ(svc.ListFolder(1, "/f"), 12);
    EXPECT_TRUE(Recorded(commands.Calls(), "12:SetTimeout(20000)"));
}

TEST_F(Dispatch, EachRequestIsRegisteredUnderItsOwnTaskId) {
    // Ids are ordered as unsigned numbers; negative ones are ordinary ids.
    const std::vector<std::int32_t> ids = {5, -5, INT_MIN, INT_MAX, 6};
    // As unsigned numbers these sort as 5, 6, INT_MAX, INT_MIN, -5, so the sequence of sending
    // differs from the sorted order.
    commands.QueueTaskIds(ids);
    for (const std::int32_t id : ids) {
        EXPECT_EQ(svc.GetFile(1, "/f", 0, 0), id);
    }
    for (const std::int32_t id : ids) {
        EXPECT_EQ(svc.Cancel(id), 1) << id;
        // The second Cancel finds nothing, which shows that the first one removed the entry of
        // this id and not of another.
        EXPECT_EQ(svc.Cancel(id), 0) << id;
    }
}

// Requests from several host threads at once each get their own pair of entries.
TEST_F(Dispatch, ConcurrentRequestsAreEachRegisteredOnce) {
    const int kThreads = 4;
    const int kRequestsPerThread = 50;
    std::vector<std::vector<TaskId>> ids(kThreads);
    std::vector<std::thread> hosts;
    for (auto& sent : ids) {
        // Each thread appends to its own inner vector, and the outer one isn't resized after its
        // creation, so the test needs no lock of its own.
        hosts.emplace_back([&] {
            for (int i = 0; i < kRequestsPerThread; ++i) {
                sent.push_back(svc.GetFile(1, "\\a\\b", 0, 0));
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    std::set<TaskId> distinct;
    for (const auto& sent : ids) {
        distinct.insert(sent.begin(), sent.end());
    }
    // All 200 ids must differ; one handed out twice would make the set smaller.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRequestsPerThread));
    EXPECT_EQ(distinct.count(0), 0u);
    for (const TaskId id : distinct) {
        EXPECT_EQ(svc.Cancel(id), 1) << id;
    }
}

TEST_F(Dispatch, NoTaskMeansNothingSentOrRegistered) {
    commands.SetCreateTaskReturnsNull(true);
    commands.QueueTaskIds({40});
    EXPECT_EQ(svc.GetFile(1, "/f", 0, 0), 0);
    EXPECT_EQ(svc.ListFolder(1, "/f"), 0);
    // The log shows two attempts to create a task and no call on a task, so nothing was configured
    // or sent.
    EXPECT_EQ(commands.Calls(), (Calls{"CreateTask", "CreateTask"}));
    EXPECT_EQ(svc.Cancel(40), 0);
    EXPECT_EQ(svc.Cancel(1001), 0);
}

// Advise, Cancel(id) and Unadvise from a second thread; they hang if the lock was left held.
// The result of Cancel, or -1 when Advise or Unadvise failed.
int CancelFromAnotherThread(CreVaduzorSvc& svc, TaskId id) {
    NullSink sink;
    int cancelled = -1;
    // Run on a new thread because the lock admits its owner again: on the calling thread these
    // calls would succeed even if it had been left held.
    std::thread other([&] {
        const bool advised = svc.Advise(&sink);
        const int result = svc.Cancel(id);
        // Has to come before the function returns, because the sink is a local object and the
        // service keeps its address.
        const bool unadvised = svc.Unadvise(&sink);
        cancelled = advised && unadvised ? result : -1;
    });
    other.join();
    return cancelled;
}

// A task call that fails, by its result or by throwing, ends the request as not sent: 0, the
// task stopped and released, nothing registered, the lock free.
TEST_F(Dispatch, FailingTaskCallEndsTheRequestUnsent) {
    const char* const calls[] = {"GetTaskId",  "SetTargetName",  "SetServiceName", "SetUserId",
                                 "SetParameter", "SetMode",      "SetTimeout",
                                 "SetRequestData", "Send"};
    std::int32_t id = 200;
    // Nine calls throw and eight return -1, which makes 17 runs with the ids 201 to 217.
    for (const bool throws : {false, true}) {
        for (const char* call : calls) {
            if (!throws && std::string(call) == "GetTaskId") {
                continue;  // its result is the id
            }
            SCOPED_TRACE(std::string(call) + (throws ? " throws" : " returns -1"));
            // A fresh pair for each run keeps the scripted failure of one run out of the next.
            testsupport::ScriptedCmdService failing;
            CreVaduzorSvc service;
            service.Initialize("app", "u1", "CN");
            if (throws) {
                failing.ThrowFrom(call);
            } else {
                failing.SetResult(call, -1);
            }
            failing.QueueTaskIds({++id});

            EXPECT_EQ(service.GetFile(1, "/f", 0, 0), 0);
            const std::string prefix = std::to_string(id) + ":";
            const Calls made = failing.Calls();
            const auto failed = std::find_if(made.begin(), made.end(), [&](const std::string& c) {
                // The log contains arguments, as in "201:SetMode(0)", so the name is matched only
                // up to its opening bracket.
                return c.rfind(prefix + call + "(", 0) == 0;
            });
            ASSERT_NE(failed, made.end());
            // Nothing but the end is called on the task after the failing call.
            EXPECT_EQ(Calls(failed + 1, made.end()), (Calls{prefix + "Stop()", prefix + "Release()"}));
            EXPECT_EQ(CancelFromAnotherThread(service, id), 0);
        }
    }
}

TEST_F(Dispatch, FailureToCreateATaskRegistersNothing) {
    testsupport::ScriptedCmdService failing;
    CreVaduzorSvc service;
    service.Initialize("app", "u1", "CN");
    failing.ThrowFrom("CreateTask");
    failing.QueueTaskIds({300});
    EXPECT_EQ(service.FileAct04(1, "/f", 0), 0);
    EXPECT_EQ(CancelFromAnotherThread(service, 300), 0);
    // No task was created, so there is none to stop, and the queued id 300 must appear neither in
    // the log nor among the registered requests.
    EXPECT_FALSE(Recorded(failing.Calls(), "300:Stop()"));
}

// Handing the task a large request may take long (the command service copies it, maybe to
// disk); every other call of the host and every delivery would wait if the lock were held.
TEST_F(Dispatch, RequestBytesAreHandedOverWithTheLockFree) {
    bool lockWasFree = false;
    // Declared outside the hook because the destructor of a future from std::async waits for its
    // thread. Inside the hook it would wait for a Cancel that can't finish while the lock is held,
    // and the test would hang instead of failing.
    std::future<int> cancel;
    commands.OnTaskCall("SetRequestData", [&](testsupport::ScriptedTask&) {
        // Id 999 was never requested: only whether Cancel returns matters here, not its result. It
        // runs on another thread since the sending one could enter a held lock again.
        cancel = std::async(std::launch::async, [this] { return svc.Cancel(999); });
        lockWasFree = cancel.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    commands.QueueTaskIds({77});
    const unsigned char payload[] = {1, 2, 3};
    EXPECT_EQ(svc.PutFile(1, "/f", "", 0, "", 0, payload, sizeof payload), 77);
    EXPECT_TRUE(lockWasFree);
    EXPECT_EQ(svc.Cancel(77), 1);
}

// Both entries exist before Send, and the lock lets the sending thread back in.
TEST_F(Dispatch, CancelFromInsideSendFindsBothEntries) {
    int cancelled = -1;
    commands.OnSend([&](testsupport::ScriptedTask& task) { cancelled = svc.Cancel(task.id()); });
    commands.QueueTaskIds({55});
    // The caller still gets the id 55 although the request was cancelled before Send returned.
    EXPECT_EQ(svc.GetFile(1, "/f", 0, 0), 55);
    EXPECT_EQ(cancelled, 1);
    const Calls calls = commands.Calls();
    const auto send = std::find(calls.begin(), calls.end(), "55:Send()");
    ASSERT_NE(send, calls.end());
    // One Stop and one Release: when Send returns, the dispatching code must not end the cancelled
    // task again.
    EXPECT_EQ(Calls(send + 1, calls.end()), (Calls{"55:Stop()", "55:Release()"}));
    EXPECT_EQ(svc.Cancel(55), 0);
}

TEST_F(Dispatch, ReplyEventsDuringSendOnTheSendingThreadDoNotDeadlock) {
    NullSink sink;
    ASSERT_TRUE(svc.Advise(&sink));
    int fired = 0;
    commands.OnSend([&](testsupport::ScriptedTask& task) {
        // Part 1 of 2 leaves the request open, so the error that follows still finds it and ends
        // it while Send is running.
        commands.FireData(task.id(), 1, 2, 0);
        commands.FireDataError(task.id(), 5);
        ++fired;
    });
    commands.QueueTaskIds({66});
    EXPECT_EQ(svc.ListFolder(1, "/f"), 66);
    // Counted after both events, so 1 shows that the hook ran and that neither event blocked.
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(svc.Unadvise(&sink));
}

}  // namespace
