// The process-wide service the WYCmdSvc module hands out. CTest runs this program with
// WYCMDSVC_PART_SIZE=1000, which that service must have read.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedCmdService.h"
#include "Support.h"
#include "WYCmdSvcErrors.h"
#include "WYCmdSvcLocal.h"
#include "WYCmdSvcReplace.h"
#include "WYCmdSvcSettings.h"

namespace {

using cmdsvctest::EchoService;
using cmdsvctest::RecordingSink;
using cmdsvctest::WaitUntil;

// Sends a request and returns its task, which the caller still has to Stop and Release. The sink
// tracks the task before Send, so that even an immediate answer is recorded.
WYCmdSvr::IWYCmdTask* SendTo(WYCmdSvr::IWYCmdService* service, RecordingSink& sink,
                             const std::string& target, const std::string& name,
                             const std::string& request) {
    WYCmdSvr::IWYCmdTask* task = service->CreateTask();
    sink.Track(task);
    task->SetTargetName(target);
    task->SetServiceName(name);
    task->SetRequestData(reinterpret_cast<const unsigned char*>(request.data()),
                         static_cast<std::uint32_t>(request.size()));
    task->Send();
    return task;
}

// The report tells what the working service was made with: the file CTest names, and the
// variables it sets.
TEST(Module, ReportsTheSettingsTheServiceRunsWith) {
    const WYCmdSvr::SettingsReport report = WYCmdSvr::wyCmdSvcSettingsReport();
    EXPECT_TRUE(report.fileNamed);
    EXPECT_TRUE(report.fileRead);
    EXPECT_NE(report.file.find("none.conf"), std::string::npos) << report.file;
    EXPECT_TRUE(report.problems.empty());
    // Without this flag the loop would pass silently if the report had no part_size entry at all.
    bool sawPartSize = false;
    for (const WYCmdSvr::SettingInEffect& setting : report.settings) {
        if (setting.key == "part_size") {
            sawPartSize = true;
            EXPECT_EQ(setting.value, "1000");
            EXPECT_EQ(setting.source.from, WYCmdSvr::SettingSource::From::environment);
            EXPECT_EQ(setting.source.where, "WYCMDSVC_PART_SIZE");
        } else if (setting.key == "threads") {
            // Nothing sets threads in this run, so the report must show 4 and call it a default.
            EXPECT_EQ(setting.value, "4");
            EXPECT_EQ(setting.source.from, WYCmdSvr::SettingSource::From::defaultValue);
        }
    }
    EXPECT_TRUE(sawPartSize);
}

TEST(Module, HandsOutTheWorkingServiceUnlessAReplacementIsInPlace) {
    WYCmdSvr::IWYCmdService* working = WYCmdSvr::wyCmdSvcGetService();
    ASSERT_NE(working, nullptr);
    {
        // The replacement lasts as long as this object: its construction puts it in place, and the
        // end of the block brings the working service back.
        testsupport::ScriptedCmdService scripted;
        EXPECT_EQ(WYCmdSvr::wyCmdSvcGetService(), &scripted);
    }
    EXPECT_EQ(WYCmdSvr::wyCmdSvcGetService(), working);
}

TEST(Module, ARegisteredLocalServiceAnswersInPartsOfTheConfiguredSize) {
    EchoService echo;
    // Registering returns whatever held the name before, which is null the first time.
    EXPECT_EQ(WYCmdSvr::wyCmdSvcRegisterLocalService("Here", "Echo", &echo), nullptr);
    WYCmdSvr::IWYCmdService* service = WYCmdSvr::wyCmdSvcGetService();
    RecordingSink sink;
    service->AddEventSink(&sink);

    // At 1000 bytes a part, 2500 bytes arrive as 1000, 1000 and 500, hence the three events
    // checked below.
    WYCmdSvr::IWYCmdTask* task = SendTo(service, sink, "Here", "Echo", std::string(2500, 'e'));
    const std::int32_t id = task->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    const auto events = sink.Events(id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes.size(), 1000u);
    EXPECT_EQ(events[2].bytes.size(), 500u);

    // The target is known but the service name isn't, so the first event for this task must
    // already be the error.
    WYCmdSvr::IWYCmdTask* unknown = SendTo(service, sink, "Here", "Other", "x");
    const std::int32_t unknownId = unknown->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(unknownId); }));
    EXPECT_EQ(sink.Events(unknownId).at(0).error, WYCmdSvr::kErrorNoSuchService);

    // The service outlives this test, while the sink and echo are locals. Both tasks are therefore
    // finished and released first, then the sink is removed, and last the registration is
    // replaced.
    for (WYCmdSvr::IWYCmdTask* t : {task, unknown}) {
        t->Stop();
        t->Release();
    }
    service->RemoveEventSink(&sink);
    // Null takes the place of echo, and the call hands back the pointer registered above.
    EXPECT_EQ(WYCmdSvr::wyCmdSvcRegisterLocalService("Here", "Echo", nullptr), &echo);
}

}  // namespace
