// A host that returns from main with the service still running: a sink advised, a request
// waiting, no reVaduzorSvcFini. The library's teardown then runs while the process exits, when
// the command service's threads would be gone; a call into it at that point fails the program.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "WYCmdSvcReplace.h"
#include "reVaduzor/reVaduzor.h"

namespace {

std::atomic<bool> mainReturned{false};

void MarkMainReturned() { mainReturned = true; }

int Check(const char* call) {
    if (mainReturned) {
        std::fprintf(stderr, "%s called after main returned\n", call);
        std::fflush(stderr);
        std::_Exit(3);
    }
    return 0;
}

constexpr std::int32_t kTaskId = 7;

class Task final : public WYCmdSvr::IWYCmdTask {
public:
    std::int32_t GetTaskId() override { return Check("GetTaskId") + kTaskId; }
    int SetMode(int) override { return Check("SetMode"); }
    int SetTargetName(const std::string&) override { return Check("SetTargetName"); }
    int SetServiceName(const std::string&) override { return Check("SetServiceName"); }
    int SetParameter(const std::string&) override { return Check("SetParameter"); }
    int SetRequestData(const unsigned char*, std::uint32_t) override {
        return Check("SetRequestData");
    }
    int Send() override { return Check("Send"); }
    int Stop() override { return Check("Stop"); }
    int Release() override { return Check("Release"); }
    int GetReplyData(std::int32_t, unsigned char**, std::int32_t*, int) override {
        return Check("GetReplyData") + 1;
    }
    int SetTimeout(int) override { return Check("SetTimeout"); }
    int SetUserId(const std::string&) override { return Check("SetUserId"); }
};

// Trivially destructible, so it is still there when the library's teardown runs.
class ExitWatch final : public WYCmdSvr::IWYCmdService {
public:
    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return Check("AddEventSink"); }
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent*) override {
        return Check("RemoveEventSink");
    }
    WYCmdSvr::IWYCmdTask* CreateTask() override {
        Check("CreateTask");
        return &task;
    }

    Task task;
};

class Sink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override {
        return 0;
    }
};

ExitWatch commands;
Sink sink;

}  // namespace

int main() {
    WYCmdSvr::wyCmdSvcReplaceService(&commands);
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("app", "u1", "CN");
    storage->Advise(&sink);
    if (storage->FileAct04(1, "/a", 0) != kTaskId) {
        std::fprintf(stderr, "the request was not sent\n");
        return 1;
    }
    std::atexit(MarkMainReturned);  // runs before the library's static objects are destroyed
    return 0;
}
