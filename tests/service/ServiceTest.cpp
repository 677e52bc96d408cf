#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedCmdService.h"
#include "WYCmdSvcReplace.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CreVaduzorSvc;
using reVaduzor::TaskId;
using testsupport::ScriptedCmdService;
using testsupport::ScriptedTask;
using Calls = std::vector<std::string>;

class CountingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId, reVaduzor::IYmStorageDataCollection*) override { return ++results; }
    int results = 0;
};

// The calls of one kind, such as ":Stop(" or "EventSink", in the order they were made.
Calls Matching(const Calls& calls, const std::string& part) {
    Calls matching;
    for (const std::string& call : calls) {
        if (call.find(part) != std::string::npos) {
            matching.push_back(call);
        }
    }
    return matching;
}

Calls StopsAndReleases(const ScriptedCmdService& commands) {
    Calls ends;
    for (const std::string& call : commands.Calls()) {
        if (call.find(":Stop(") != std::string::npos ||
            call.find(":Release(") != std::string::npos) {
            ends.push_back(call);
        }
    }
    return ends;
}

// A service of its own, with one waiting request per id, dispatched in the order given.
struct Dispatched {
    explicit Dispatched(const std::vector<TaskId>& ids) {
        service.Initialize("app", "u1", "CN");
        commands.QueueTaskIds(ids);
        for (const TaskId id : ids) {
            EXPECT_EQ(service.FileAct04(1, "/a", 0), id);
        }
        commands.ClearCalls();
    }

    ScriptedCmdService commands;
    CreVaduzorSvc service;
};

const Calls kEnds357 = {"3:Stop()", "3:Release()", "5:Stop()",
                        "5:Release()", "7:Stop()", "7:Release()"};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        svc->Initialize("app", "u1", "CN");
        commands.ClearCalls();
    }

    // Sends one request that the command service registers under id.
    TaskId Dispatch(TaskId id) {
        commands.QueueTaskIds({id});
        return svc->FileAct04(1, "/a", 0);
    }

    const WYCmdSvr::IWYCmdServiceEvent* events() const { return svc.get(); }

    ScriptedCmdService commands;  // outlives the service, whose teardown still calls it
    std::unique_ptr<CreVaduzorSvc> svc = std::make_unique<CreVaduzorSvc>();
    CountingSink sink;
};

TEST_F(ServiceTest, NullSinkIsRefusedWithoutCallingTheCommandService) {
    EXPECT_FALSE(svc->Advise(nullptr));
    EXPECT_FALSE(svc->Unadvise(nullptr));
    EXPECT_TRUE(commands.Calls().empty());
}

TEST_F(ServiceTest, EveryAdviseRegistersTheEventInterfaceAgain) {
    EXPECT_TRUE(svc->Advise(&sink));
    EXPECT_TRUE(svc->Advise(&sink));
    EXPECT_EQ(commands.Calls(), (Calls{"AddEventSink", "AddEventSink"}));
    EXPECT_EQ(commands.Registrations(events()), 2);
}

// Two modules of one host may each unadvise at shutdown: an Unadvise of a sink that is not
// advised, never or no longer, must not withdraw the registration another sink relies on.
TEST_F(ServiceTest, UnadviseOfASinkNotAdvisedChangesNothing) {
    CountingSink other;
    svc->Advise(&sink);
    EXPECT_TRUE(svc->Unadvise(&other));  // never advised
    svc->Advise(&other);
    svc->Unadvise(&other);
    EXPECT_TRUE(svc->Unadvise(&other));  // a second time
    EXPECT_EQ(Matching(commands.Calls(), "EventSink"),
              (Calls{"AddEventSink", "AddEventSink", "RemoveEventSink"}));
    EXPECT_EQ(commands.Registrations(events()), 1);

    ASSERT_EQ(Dispatch(7), 7);
    commands.FireDataError(7, 5);
    EXPECT_EQ(sink.results, 1);
}

// A sink advised before there was a command service registered nothing, so its Unadvise must
// not withdraw the registration of a sink advised later.
TEST_F(ServiceTest, UnadviseWithdrawsOnlyWhatItsOwnAdviseRegistered) {
    WYCmdSvr::IWYCmdService* installed = WYCmdSvr::wyCmdSvcReplaceService(nullptr);
    svc->Initialize("app", "u1", "CN");
    CountingSink early;
    svc->Advise(&early);
    WYCmdSvr::wyCmdSvcReplaceService(installed);
    svc->Initialize("app", "u1", "CN");
    svc->Advise(&sink);
    EXPECT_TRUE(svc->Unadvise(&early));
    EXPECT_EQ(commands.Registrations(events()), 1);
    EXPECT_EQ(Matching(commands.Calls(), "EventSink"), Calls{"AddEventSink"});
}

// A command service may wait in RemoveEventSink for a delivery, and the delivery for the lock.
TEST_F(ServiceTest, UnadviseWithdrawsWithTheLockReleased) {
    svc->Advise(&sink);
    bool lockWasFree = false;
    commands.OnRemoveEventSink([this, &lockWasFree](WYCmdSvr::IWYCmdServiceEvent*) {
        auto delivery = std::async(std::launch::async, [this] { return svc->Cancel(1); });
        lockWasFree = delivery.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    EXPECT_TRUE(svc->Unadvise(&sink));
    commands.OnRemoveEventSink(nullptr);
    EXPECT_TRUE(lockWasFree);
    EXPECT_EQ(commands.Registrations(events()), 0);
}

TEST_F(ServiceTest, WithoutCommandServiceAdviseRegistersNothingUntilALaterAdvise) {
    WYCmdSvr::IWYCmdService* installed = WYCmdSvr::wyCmdSvcReplaceService(nullptr);
    svc->Initialize("app", "u1", "CN");
    EXPECT_TRUE(svc->Advise(&sink));
    EXPECT_TRUE(svc->Unadvise(&sink));
    WYCmdSvr::wyCmdSvcReplaceService(installed);
    EXPECT_TRUE(commands.Calls().empty());

    svc->Initialize("app", "u1", "CN");
    EXPECT_TRUE(svc->Advise(&sink));
    EXPECT_EQ(commands.Calls(), (Calls{"AddEventSink"}));
    EXPECT_EQ(commands.Registrations(events()), 1);
}

TEST_F(ServiceTest, TeardownWithdrawsRegistrationsThatUnadviseLeft) {
    svc->Advise(&sink);
    svc->Advise(&sink);
    svc->Unadvise(&sink);
    ASSERT_EQ(commands.Registrations(events()), 1);
    const WYCmdSvr::IWYCmdServiceEvent* gone = events();
    svc.reset();
    EXPECT_EQ(commands.Registrations(gone), 0);
    EXPECT_EQ(Matching(commands.Calls(), "EventSink"),
              (Calls{"AddEventSink", "AddEventSink", "RemoveEventSink", "RemoveEventSink"}));
}

TEST_F(ServiceTest, TeardownWithdrawsFromTheCommandServiceThatWasAdvised) {
    svc->Advise(&sink);
    const WYCmdSvr::IWYCmdServiceEvent* gone = events();
    {
        ScriptedCmdService replacement;  // what a second Initialize finds
        svc->Initialize("app", "u1", "CN");
        svc->Advise(&sink);
        svc.reset();
        EXPECT_EQ(replacement.Registrations(gone), 0);
        EXPECT_EQ(Matching(replacement.Calls(), "EventSink"),
                  (Calls{"AddEventSink", "RemoveEventSink"}));
    }
    EXPECT_EQ(commands.Registrations(gone), 0);
}

TEST_F(ServiceTest, TeardownSurvivesACommandServiceThatThrowsOnWithdrawal) {
    svc->Advise(&sink);
    svc->Advise(&sink);
    commands.ThrowFrom("RemoveEventSink");
    svc.reset();  // runs in a destructor: a failure let through would end the process
    EXPECT_EQ(Matching(commands.Calls(), "RemoveEventSink"),
              (Calls{"RemoveEventSink", "RemoveEventSink"}));
}

TEST_F(ServiceTest, CancelOfAWaitingRequestStopsAndReleasesItsTaskOnce) {
    ASSERT_EQ(Dispatch(7), 7);
    commands.ClearCalls();

    EXPECT_EQ(svc->Cancel(7), 1);
    EXPECT_EQ(commands.Calls(), (Calls{"7:Stop()", "7:Release()"}));

    EXPECT_EQ(svc->Cancel(7), 0);
    EXPECT_EQ(commands.Calls().size(), 2u);
}

TEST_F(ServiceTest, CancelOfAnUnknownIdChangesNothing) {
    ASSERT_EQ(Dispatch(7), 7);
    commands.ClearCalls();
    EXPECT_EQ(svc->Cancel(8), 0);
    EXPECT_TRUE(commands.Calls().empty());
    EXPECT_EQ(svc->Cancel(7), 1);
}

TEST_F(ServiceTest, CancelAllEndsTasksInUnsignedIdOrderAndKeepsCollections) {
    const struct {
        std::vector<TaskId> dispatched;
        Calls ends;
    } cases[] = {
        {{7, 3, 5}, {"3:Stop()", "3:Release()", "5:Stop()", "5:Release()", "7:Stop()",
                     "7:Release()"}},
        {{-2, 5, 1}, {"1:Stop()", "1:Release()", "5:Stop()", "5:Release()", "-2:Stop()",
                      "-2:Release()"}},
    };
    for (const auto& c : cases) {
        ScriptedCmdService local;
        CreVaduzorSvc service;
        service.Initialize("app", "u1", "CN");
        local.QueueTaskIds(c.dispatched);
        for (const TaskId id : c.dispatched) {
            ASSERT_EQ(service.FileAct04(1, "/a", 0), id);
        }
        local.ClearCalls();

        service.CancelAll();
        EXPECT_EQ(local.Calls(), c.ends);

        // The collections wait on: a later Cancel finds each one but no task to stop.
        local.ClearCalls();
        for (const TaskId id : c.dispatched) {
            EXPECT_EQ(service.Cancel(id), 1) << id;
        }
        EXPECT_TRUE(local.Calls().empty());
    }
}

// A command service that reports the stop as an event on the stopping thread, whose sink
// cancels: every task is still stopped and released once.
TEST_F(ServiceTest, CancelFromInsideStopEndsEveryTaskOnce) {
    const struct {
        TaskId cancelled;                // 0: CancelAll
        std::vector<TaskId> fromInside;  // what the sink cancels inside the first Stop
        Calls ends;
    } cases[] = {
        {7, {7}, {"7:Stop()", "7:Release()"}},
        {0, {3}, kEnds357},
        {0, {3, 5, 7}, {"3:Stop()", "5:Stop()", "5:Release()", "7:Stop()", "7:Release()",
                        "3:Release()"}},
        {0, {7}, {"3:Stop()", "7:Stop()", "7:Release()", "3:Release()", "5:Stop()",
                  "5:Release()"}},
    };
    for (const auto& c : cases) {
        Dispatched scene({7, 3, 5});
        bool inside = false;
        scene.commands.OnTaskCall("Stop", [&](ScriptedTask&) {
            if (!inside) {
                inside = true;
                for (const TaskId id : c.fromInside) {
                    scene.service.Cancel(id);
                }
            }
        });
        if (c.cancelled != 0) {
            EXPECT_EQ(scene.service.Cancel(c.cancelled), 1);
        } else {
            scene.service.CancelAll();
        }
        EXPECT_EQ(scene.commands.Calls(), c.ends) << c.cancelled;

        // What is left may still be ended, but nothing that was ended is touched again.
        scene.commands.ClearCalls();
        scene.service.CancelAll();
        for (const std::string& call : scene.commands.Calls()) {
            for (const std::string& ended : c.ends) {
                EXPECT_NE(call, ended) << c.cancelled;
            }
        }
    }
}

// A task whose Stop or Release throws is still ended once, and is forgotten, so a later call
// does not end it again.
TEST_F(ServiceTest, FailingStopOrReleaseEndsEachTaskOnce) {
    for (const char* failing : {"Stop", "Release"}) {
        Dispatched scene({7, 3, 5});
        scene.commands.OnTaskCall(failing, [](ScriptedTask& task) {
            if (task.id() == 5) {
                throw std::runtime_error("scripted failure");
            }
        });

        EXPECT_THROW(scene.service.Cancel(5), std::runtime_error) << failing;
        EXPECT_EQ(scene.commands.Calls(), (Calls{"5:Stop()", "5:Release()"})) << failing;
        EXPECT_EQ(scene.service.Cancel(5), 0) << failing;
        EXPECT_EQ(scene.commands.Calls().size(), 2u) << failing;
    }
    for (const char* failing : {"Stop", "Release"}) {
        Dispatched scene({7, 3, 5});
        scene.commands.OnTaskCall(failing, [](ScriptedTask& task) {
            if (task.id() == 5) {
                throw std::runtime_error("scripted failure");
            }
        });

        // The walk goes on past the failure and rethrows it at the end.
        EXPECT_THROW(scene.service.CancelAll(), std::runtime_error) << failing;
        EXPECT_EQ(scene.commands.Calls(), kEnds357) << failing;
        scene.commands.ClearCalls();
        scene.service.CancelAll();
        EXPECT_TRUE(scene.commands.Calls().empty()) << failing;
        EXPECT_EQ(scene.service.Cancel(3), 1) << failing;  // collections wait on
        EXPECT_TRUE(scene.commands.Calls().empty()) << failing;
    }
}

TEST_F(ServiceTest, TeardownDropsTasksWithoutEndingThem) {
    Dispatch(3);
    Dispatch(5);
    commands.ClearCalls();
    svc.reset();
    EXPECT_TRUE(StopsAndReleases(commands).empty());
}

}  // namespace
