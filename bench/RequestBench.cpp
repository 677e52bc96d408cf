// Cost of turning a call into the framed bytes a command task receives: path rule, document,
// framing, result collection and dispatch under the service lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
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
        // The vector keeps its capacity between requests, so once it has grown to the request
        // size, a pass costs a copy and no allocation.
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

// Puts itself in place as the command service for as long as it lives: the constructor keeps the
// pointer that the replacement call returns, and the destructor hands it back. It isn't copyable,
// because a second object would hand the same pointer back twice. The benchmarks declare it before
// the storage service, so that it is destroyed after it.
class CopyingCmdService final : public WYCmdSvr::IWYCmdService {
public:
    CopyingCmdService() : replaced_(WYCmdSvr::wyCmdSvcReplaceService(this)) {}
    ~CopyingCmdService() { WYCmdSvr::wyCmdSvcReplaceService(replaced_); }
    CopyingCmdService(const CopyingCmdService&) = delete;
    CopyingCmdService& operator=(const CopyingCmdService&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    // Hands out the same member each time. That works because the task's Release does nothing, so
    // the pointer stays valid until this service is destroyed.
    WYCmdSvr::IWYCmdTask* CreateTask() override { return &task_; }

private:
    WYCmdSvr::IWYCmdService* replaced_;
    CopyingTask task_;
};

// Gives the path rule and the document builder some work: backslashes, one doubled separator, and
// the characters & and <, which XML text can't hold as they are.
const char kPath[] = "\\users\\u1\\documents\\\\reports\\2024\\quarterly & annual <draft>.xml";

void BM_BuildDocument(benchmark::State& state) {
    for (auto _ : state) {
        // NormalizePath takes the string by reference and may rewrite it, so each pass starts from
        // a fresh copy; otherwise later passes could measure a path already normalized. The copy
        // is part of the measured cost.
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

// Installing the command service and initializing the storage service happen once, before the
// loop, so only the call itself is timed.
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
    // The argument is the payload size in bytes: 0, 4 KiB or 64 KiB. The payload is filled once
    // outside the loop, and the case with 0 shows the cost of a put without any content.
    const std::vector<unsigned char> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            svc.PutFile(2, kPath, "2024-01-02 03:04:05", 0, "tag", 0, payload.data(), length));
    }
    // Counts payload bytes only, not the request document around them, so the rate for argument 0
    // is zero.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PutFile)->Arg(0)->Arg(4 << 10)->Arg(64 << 10);

// The pair below runs side by side so that their ratio is read from one run on one machine.
const char kPlainPath[] = "/docs/reports/2026/report.txt";
const int kDiskId = 1;

// Same call as BM_GetFile, but with a plain path, already a string before the loop, and the disk
// number that the baseline below formats too.
void BM_GetFileCopied(benchmark::State& state) {
    CopyingCmdService commands;
    reVaduzor::CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    const std::string path = kPlainPath;
    for (auto _ : state) {
        benchmark::DoNotOptimize(svc.GetFile(kDiskId, path, 0, 0));
    }
}
BENCHMARK(BM_GetFileCopied);

// The least any implementation must do: format the same bytes once, prefix the length, copy.
void BM_SnprintfBaseline(benchmark::State& state) {
    CopyingTask task;
    const std::string appId = "app";
    const std::string userId = "u1";
    const std::string path = kPlainPath;
    char framed[512];
    for (auto _ : state) {
        // Text starts at offset 4 to leave room for the length prefix. With these values snprintf
        // returns 212, which excludes the terminating zero, so the terminator isn't sent.
        const int length = std::snprintf(
            framed + 4, sizeof framed - 4,
            "<?xml version='1.0' encoding='%s'?><Request><APPID>%s</APPID><UID>%s</UID>"
            "<Act>%s</Act><DataType>%s</DataType><DiskID>%d</DiskID><PathName>%s</PathName>"
            "<Tags>%s</Tags></Request>",
            "gb2312", appId.c_str(), userId.c_str(), "02", "text/xml", kDiskId, path.c_str(), "");
        const auto textLength = static_cast<std::uint32_t>(length);
        // Writes the length lowest byte first, whatever the machine's byte order: 212 becomes D4
        // 00 00 00, and the task then receives 216 bytes.
        for (int i = 0; i < 4; ++i) {
            framed[i] = static_cast<char>(textLength >> (8 * i));
        }
        task.SetRequestData(reinterpret_cast<const unsigned char*>(framed), textLength + 4);
        // Makes the compiler assume that memory is read here, so it can't drop the writes to the
        // buffer or to the task's copy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnprintfBaseline);

// Prints the usual table, then the GetFile cost as a multiple of the baseline (medians of the
// repetitions when there are several).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregate rows such as mean and median.
            // Only real iterations are kept, so that those rows don't enter the median as samples;
            // runs that ended in an error are left out too.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                realTimes_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double getFile = Median("BM_GetFileCopied");
        const double baseline = Median("BM_SnprintfBaseline");
        // Median returns 0 for a case without samples, for instance when a filter left it out. The
        // ratio is then not printed, which also avoids a division by zero.
        if (getFile > 0 && baseline > 0) {
            std::printf("GetFile / snprintf baseline = %.2f (target <= 1.5)\n", getFile / baseline);
        }
    }

private:
    // Sorts the samples in place and takes the upper middle one: of four samples, index 2, the
    // third smallest. It can't be const, because looking up an unknown name adds an empty entry to
    // the map.
    double Median(const std::string& name) {
        std::vector<double>& times = realTimes_[name];
        if (times.empty()) {
            return 0;
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> realTimes_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is still there is a mistyped or
    // unsupported option, and the run stops before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    // The reporter passed here takes the place of the default console output, which is why it
    // still calls the ConsoleReporter methods to print the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
