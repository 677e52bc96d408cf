// The two exports, through the shared library as a host loads it, with the lines the log
// library writes read back from its file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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
        platform::ModuleFileOf(reinterpret_cast<const void*>(&reVaduzor::reVaduzorGetSvc));
    const std::string folder = library.substr(0, library.rfind(platform::kDirSeparator));
    return folder + platform::kDirSeparator + "LOG" + platform::kDirSeparator + "KU_reVaduzor.log";
}

// Reads the lines appended to the log since construction, as "L<level> <text>".
class LogTail {
public:
    // The starting point is fixed here, so where a test creates its LogTail decides which lines it
    // sees: after the setup calls whose lines should not count, before the calls under test.
    LogTail() : offset_(Size()) {}

    // Reading does not move the offset, so a second call returns the earlier lines again followed
    // by the newer ones. FiniFromInsideASink reads the same tail twice and relies on this.
    Lines Read() const {
        // Binary mode keeps positions in plain bytes, matching the offset measured by Size. If the
        // file can't be opened, the seek and the first getline fail and the result is empty.
        std::ifstream file(LogFilePath(), std::ios::binary);
        file.seekg(offset_);
        Lines lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') {  // Windows writes text lines with CRLF
                line.pop_back();
            }
            // Cuts whatever precedes the level: in "[x] L64 text" the match is at 2, so the text
            // from 4 on is kept, "L64 text". A line without the marker is kept whole, so it shows
            // up in a failed comparison instead of vanishing.
            const std::size_t level = line.find("] L");
            lines.push_back(level == std::string::npos ? line : line.substr(level + 2));
        }
        return lines;
    }

private:
    // Opening at the end makes tellg the file size. A file that does not exist yet counts as 0, so
    // a tail made before the first log line still reads from the start.
    static std::streamoff Size() {
        std::ifstream file(LogFilePath(), std::ios::binary | std::ios::ate);
        return file ? static_cast<std::streamoff>(file.tellg()) : 0;
    }

    std::streamoff offset_;
};

// What Fini logs when no task or collection is left. The comparison is between vectors, so the
// order of the lines counts too.
const Lines kIdleClose = {"L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                          "L64 Remove StorageCollectionMgr, cout = 0"};

// The service is shared by the whole process, so each test starts and ends without one. TearDown
// runs after the locals of the test body are destroyed, which is why tests that use a
// ScriptedCmdService or sinks call Fini themselves while those objects are alive.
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
    // Sized before any thread starts and never resized, so the element reference each thread
    // captures stays valid, and no two threads write the same element.
    std::vector<reVaduzor::IYmStorage*> services(8);
    std::atomic<bool> go{false};
    for (auto& service : services) {
        callers.emplace_back([&go, &service] {
            // Holds every thread back until all have been created, so that the first calls overlap
            // as much as possible.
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
    // Created after the service, so the Init line is not among those compared.
    LogTail log;
    reVaduzor::reVaduzorSvcFini();
    reVaduzor::reVaduzorSvcFini();
    EXPECT_EQ(log.Read(), kIdleClose);
}

TEST_F(ModuleTest, FiniEndsOutstandingTasksAndCountsWaitingCollections) {
    testsupport::ScriptedCmdService commands;
    // The scripted ids are handed out in order, so the two FileAct04 calls below return 3 and then
    // 5.
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    ASSERT_EQ(storage->FileAct04(1, "/b", 0), 5);
    // Forgets the calls made while sending, leaving only those that Fini makes.
    commands.ClearCalls();
    LogTail log;

    reVaduzor::reVaduzorSvcFini();

    EXPECT_EQ(commands.Calls(),
              (std::vector<std::string>{"3:Stop()", "3:Release()", "5:Stop()", "5:Release()"}));
    // The task count is already 0 because both tasks were stopped and released before that line is
    // written; the 2 stands for the two requests that never got a reply.
    EXPECT_EQ(log.Read(), (Lines{"L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                                 "L64 Remove StorageCollectionMgr, cout = 2"}));
}

class NullSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override { return 0; }
};

// Runs then from inside OnResult and counts the calls.
class ActingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override {
        ++heard;
        if (then) {
            then();
        }
        return 0;
    }
    std::function<void()> then;
    // Atomic because a delivery may come on another thread than the one that checks the count.
    std::atomic<int> heard{0};
};

// Once Fini has begun no sink is called: a delivery that comes while Fini waits for it in
// RemoveEventSink finishes without calling its sink, and an Advise made meanwhile registers
// nothing that would outlive the service.
TEST_F(ModuleTest, FiniClosesTheServiceToDeliveriesAndAdvice) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ActingSink sink;
    storage->Advise(&sink);
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);

    // Both flags start at the value that fails the test, so a hook that never runs can't pass
    // unnoticed.
    bool deliveryFinished = false;
    bool advised = true;
    WYCmdSvr::IWYCmdServiceEvent* withdrawn = nullptr;
    commands.OnRemoveEventSink([&](WYCmdSvr::IWYCmdServiceEvent* events) {
        withdrawn = events;
        advised = storage->Advise(&sink);
        // Delivers from a second thread while Fini is held inside the hook. A future from
        // std::async waits for its thread when destroyed, so the delivery is over before the hook
        // returns.
        auto delivery =
            std::async(std::launch::async, [events] { events->OnDataError(3, 7, 0); });
        deliveryFinished = delivery.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    reVaduzor::reVaduzorSvcFini();
    // The hook refers to locals that are destroyed before commands, so it is removed first.
    commands.OnRemoveEventSink(nullptr);

    EXPECT_TRUE(deliveryFinished);
    EXPECT_FALSE(advised);
    EXPECT_EQ(sink.heard, 0);
    // The pointer serves only as a key here, since the service is already gone. A registration
    // added by the Advise in the hook would make the count nonzero.
    EXPECT_EQ(commands.Registrations(withdrawn), 0);
}

// A caller racing Fini is never handed the service that is going down.
TEST_F(ModuleTest, ServiceGoingDownIsNoLongerHandedOut) {
    testsupport::ScriptedCmdService commands;
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    NullSink sink;
    storage->Advise(&sink);
    // Starts as the old service, so the check below fails if the hook is never reached.
    reVaduzor::IYmStorage* handedOut = storage;
    commands.OnRemoveEventSink([&](WYCmdSvr::IWYCmdServiceEvent*) {
        commands.OnRemoveEventSink(nullptr);
        handedOut = reVaduzor::reVaduzorGetSvc();
    });
    reVaduzor::reVaduzorSvcFini();
    EXPECT_NE(handedOut, storage);
    reVaduzor::reVaduzorSvcFini();  // the one made meanwhile
}

// A sink that calls Fini: the service closes at once (the sinks after it hear nothing), and it
// is torn down when the delivery returns; a later call starts over.
TEST_F(ModuleTest, FiniFromInsideASink) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ActingSink sinks[2];
    for (ActingSink& sink : sinks) {
        storage->Advise(&sink);
    }
    // The sinks are expected to be called in address order, so the one at the lower address is the
    // one that must act. With an array that is sinks[0].
    ActingSink& first = &sinks[0] < &sinks[1] ? sinks[0] : sinks[1];
    ActingSink& second = &first == &sinks[0] ? sinks[1] : sinks[0];
    Lines duringDelivery;
    LogTail log;
    first.then = [&] {
        reVaduzor::reVaduzorSvcFini();
        // Read while still inside OnResult: only the error line is there, which shows that the
        // close lines wait for the delivery to return.
        duringDelivery = log.Read();
    };
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    ASSERT_EQ(storage->FileAct04(1, "/b", 0), 5);
    commands.FireDataError(3, 7);
    commands.FireDataError(5, 7);  // after Fini: nobody hears it

    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(second.heard, 0);
    EXPECT_EQ(duringDelivery, (Lines{"L64 OnDataError DataError()!! Error code = 7"}));
    // One collection is left, for request 5: request 3 was completed by its error, while the event
    // for 5 came after Fini and logged nothing.
    EXPECT_EQ(log.Read(), (Lines{"L64 OnDataError DataError()!! Error code = 7",
                                 "L64 reVaduzor::Close", "L64 Remove TaskMgr, cout = 0",
                                 "L64 Remove StorageCollectionMgr, cout = 1"}));
    EXPECT_NE(reVaduzor::reVaduzorGetSvc(), nullptr);
}

// Fini on one thread while a sink on another calls Fini too: neither waits for the other.
TEST_F(ModuleTest, FiniFromASinkWhileAnotherThreadIsInFini) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ActingSink sink;
    // Can be set only once; a second OnResult would throw from set_value.
    std::promise<void> entered;
    sink.then = [&] {
        entered.set_value();
        // Time for the other thread to be inside Fini, waiting for this delivery.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reVaduzor::reVaduzorSvcFini();
    };
    storage->Advise(&sink);
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);

    auto delivery = std::async(std::launch::async, [&] { commands.FireDataError(3, 7); });
    // Fini must start only after the sink has been entered, otherwise it could finish before there
    // is a delivery to wait for.
    entered.get_future().wait();
    auto fini = std::async(std::launch::async, [] { reVaduzor::reVaduzorSvcFini(); });
    // Bounded waits turn a deadlock into a failure. Returning normally would not do, because the
    // futures' destructors would block on the stuck threads.
    const bool finished =
        fini.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
        delivery.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "deadlock";
        std::_Exit(1);  // the threads can't be joined
    }
    EXPECT_EQ(sink.heard, 1);
}

// A Stop that fails does not stop Fini: every task is still ended once and the service goes.
TEST_F(ModuleTest, FiniCompletesWhenAStopFails) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({3, 5});
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 3);
    ASSERT_EQ(storage->FileAct04(1, "/b", 0), 5);
    commands.ClearCalls();
    // Throws for task 3 only, so task 5 shows whether the loop over the tasks goes on after a
    // failure.
    commands.OnTaskCall("Stop", [](testsupport::ScriptedTask& task) {
        if (task.id() == 3) {
            throw std::runtime_error("scripted failure");
        }
    });
    LogTail log;
    reVaduzor::reVaduzorSvcFini();
    // Task 3 is still released after its Stop threw, and the sequence is the same as when nothing
    // fails.
    EXPECT_EQ(commands.Calls(),
              (std::vector<std::string>{"3:Stop()", "3:Release()", "5:Stop()", "5:Release()"}));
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
    // The request must carry the user of the second Initialize; finding u1 would mean that state
    // survived Fini.
    EXPECT_EQ(commands.Task(9)->requestData().find("<UID>u2</UID>") != std::string::npos, true);
    reVaduzor::reVaduzorSvcFini();

    // The tail predates the second service, so its Init line comes first. The single collection
    // belongs to request 9, which was never answered.
    Lines expected = {"L64 reVaduzor::Init Log init", "L64 reVaduzor::Close",
                      "L64 Remove TaskMgr, cout = 0", "L64 Remove StorageCollectionMgr, cout = 1"};
    EXPECT_EQ(log.Read(), expected);
}

TEST_F(ModuleTest, ErrorEventLogsTheCodeOrThatTheRequestIsUnknown) {
    testsupport::ScriptedCmdService commands;
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    NullSink sink;
    storage->Advise(&sink);
    commands.QueueTaskIds({4});
    ASSERT_EQ(storage->FileAct04(1, "/a", 0), 4);
    LogTail log;

    // The first event completes request 4, so the repeat finds nothing; id 8 was never given to a
    // request and ends the same way.
    commands.FireDataError(4, -1234);
    commands.FireDataError(4, -1234);  // over: no longer known
    commands.FireDataError(8, 1);

    EXPECT_EQ(log.Read(), (Lines{"L64 OnDataError DataError()!! Error code = -1234",
                                 "L64 OnDataError Not found!!", "L64 OnDataError Not found!!"}));
    storage->Unadvise(&sink);
    reVaduzor::reVaduzorSvcFini();  // while its tasks still exist
}

}  // namespace
