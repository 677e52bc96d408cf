// The process-wide service the WYCmdSvc module hands out. CTest runs this program with
// WYCMDSVC_PART_SIZE=1000, which that service must have read.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedCmdService.h"
#include "Support.h"
#include "WYCmdSvcErrors.h"
#include "WYCmdSvcLocal.h"
#include "WYCmdSvcReplace.h"

namespace {

using cmdsvctest::EchoService;
using cmdsvctest::RecordingSink;
using cmdsvctest::WaitUntil;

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

TEST(Module, HandsOutTheWorkingServiceUnlessAReplacementIsInPlace) {
    WYCmdSvr::IWYCmdService* working = WYCmdSvr::wyCmdSvcGetService();
    ASSERT_NE(working, nullptr);
    {
        testsupport::ScriptedCmdService scripted;
        EXPECT_EQ(WYCmdSvr::wyCmdSvcGetService(), &scripted);
    }
    EXPECT_EQ(WYCmdSvr::wyCmdSvcGetService(), working);
}

TEST(Module, ARegisteredLocalServiceAnswersInPartsOfTheConfiguredSize) {
    EchoService echo;
    EXPECT_EQ(WYCmdSvr::wyCmdSvcRegisterLocalService("Here", "Echo", &echo), nullptr);
    WYCmdSvr::IWYCmdService* service = WYCmdSvr::wyCmdSvcGetService();
    RecordingSink sink;
    service->AddEventSink(&sink);

    WYCmdSvr::IWYCmdTask* task = SendTo(service, sink, "Here", "Echo", std::string(2500, 'e'));
    const std::int32_t id = task->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    const auto events = sink.Events(id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes.size(), 1000u);
    EXPECT_EQ(events[2].bytes.size(), 500u);

    WYCmdSvr::IWYCmdTask* unknown = SendTo(service, sink, "Here", "Other", "x");
    const std::int32_t unknownId = unknown->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(unknownId); }));
    EXPECT_EQ(sink.Events(unknownId).at(0).error, WYCmdSvr::kErrorNoSuchService);

    for (WYCmdSvr::IWYCmdTask* t : {task, unknown}) {
        t->Stop();
        t->Release();
    }
    service->RemoveEventSink(&sink);
    EXPECT_EQ(WYCmdSvr::wyCmdSvcRegisterLocalService("Here", "Echo", nullptr), &echo);
}

}  // namespace
