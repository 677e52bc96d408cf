// Cost of turning a call into the framed bytes a command task receives: path rule, document,
// framing, result collection and dispatch under the service lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WYCmdSvcReplace.h"
#include "request/CRequestBuilder.h"
#include "service/CreVaduzorSvc.h"

namespace {

// Copies the request as a real command service does and otherwise does nothing. Every task has
// the same id, so the registries hold one entry however many requests are made.
class CopyingTask final : public WYCmdSvr::IWYCmdTask {
public:
    std::int32_t GetTaskId() override { return 1; }
    int SetMode(int) override { return 0; }
    int SetTargetName(const std::string&) override { return 0; }
    int SetServiceName(const std::string&) override { return 0; }
    int SetParameter(const std::string&) override { return 0; }
    int SetRequestData(const unsigned char* bytes, std::uint32_t length) override {
        copy_.assign(bytes, bytes + length);
        return 0;
    }
    int Send() override { return 0; }
    int Stop() override { return 0; }
    int Release() override { return 0; }
    int GetReplyData(std::int32_t, unsigned char**, std::int32_t*, int) override { return 1; }
    int SetTimeout(int) override { return 0; }
    int SetUserId(const std::string&) override { return 0; }

private:
    std::vector<unsigned char> copy_;
};

class CopyingCmdService final : public WYCmdSvr::IWYCmdService {
public:
    CopyingCmdService() : replaced_(WYCmdSvr::wyCmdSvcReplaceService(this)) {}
    ~CopyingCmdService() { WYCmdSvr::wyCmdSvcReplaceService(replaced_); }
    CopyingCmdService(const CopyingCmdService&) = delete;
    CopyingCmdService& operator=(const CopyingCmdService&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    WYCmdSvr::IWYCmdTask* CreateTask() override { return &task_; }

private:
    WYCmdSvr::IWYCmdService* replaced_;
    CopyingTask task_;
};

const char kPath[] = "\\users\\u1\\documents\\\\reports\\2024\\quarterly & annual <draft>.xml";

void BM_BuildDocument(benchmark::State& state) {
    for (auto _ : state) {
        std::string path = kPath;
        reVaduzor::CreVaduzorSvc::NormalizePath(path);
        reVaduzor::CRequestBuilder request("gb2312", "app", "u1");
        request.AddAct("02");
        request.AddDataType("text/xml");
        request.AddDiskID(2);
        request.AddPathName(path);
        request.AddTags("");
        benchmark::DoNotOptimize(request.Finish());
    }
}
BENCHMARK(BM_BuildDocument);

void BM_GetFile(benchmark::State& state) {
    CopyingCmdService commands;
    reVaduzor::CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    for (auto _ : state) {
        benchmark::DoNotOptimize(svc.GetFile(2, kPath, 0, 0));
    }
}
BENCHMARK(BM_GetFile);

void BM_PutFile(benchmark::State& state) {
    CopyingCmdService commands;
    reVaduzor::CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    const std::vector<unsigned char> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            svc.PutFile(2, kPath, "2024-01-02 03:04:05", 0, "tag", 0, payload.data(), length));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PutFile)->Arg(0)->Arg(4 << 10)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
