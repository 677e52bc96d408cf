// What usage accounting costs a store: the same puts (4 KiB files, each replacing one of the
// thread's eight) with no ledger and with one and a quota, from 1 and 16 threads, on the local
// folder and, with REVADUZOR_CEPH_CONF (and _KEYRING, _USER, _POOL as tests/ceph/cluster.sh
// prints them), on RADOS. Prints each case, then the ratio of accounting on to off (of the
// medians with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "storagesvc/RadosBackend.h"
#include "storagesvc/RadosUsage.h"
#include "storagesvc/StorageService.h"

namespace {

namespace fs = std::filesystem;

// Drops the reply and keeps only its length, so a put does not pay for storing its answer. The
// count depends on what Handle wrote, which gives DoNotOptimize something real to hold on to.
class CountingSink final : public storagesvc::ReplySink {
public:
    bool Write(const unsigned char*, std::size_t length) override {
        bytes += length;
        return true;
    }
    std::size_t bytes = 0;
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The frame is a four-byte length, the XML, then the file's bytes. The length covers the XML
// alone, so the content needs no mark of its own and is simply what follows. The path goes into
// the XML as it is, so it must hold no markup characters.
std::string PutRequest(const std::string& path, const std::string& content) {
    const std::string document =
        "<?xml version='1.0' encoding='gb2312'?><Request><APPID>app</APPID><UID>u1</UID><Act>03</Act>"
        "<DiskID>1</DiskID><Option>0</Option><PathName>" + path + "</PathName></Request>";
    std::string framed;
    const auto length = static_cast<std::uint32_t>(document.size());
    // Low byte first: an XML text of 300 bytes (0x12C) is announced as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) framed += static_cast<char>((length >> shift) & 0xFF);
    return framed + document + content;
}

storagesvc::RadosSettings Cluster(const std::string& prefix) {
    storagesvc::RadosSettings cluster;
    cluster.confFile = Environment("REVADUZOR_CEPH_CONF");
    cluster.keyring = Environment("REVADUZOR_CEPH_KEYRING");
    // User and pool are replaced only when their variables are set, so the defaults in
    // RadosSettings hold otherwise. The configuration file and keyring are overwritten either way,
    // with an empty string when unset.
    if (!Environment("REVADUZOR_CEPH_USER").empty()) cluster.user = Environment("REVADUZOR_CEPH_USER");
    if (!Environment("REVADUZOR_CEPH_POOL").empty()) cluster.pool = Environment("REVADUZOR_CEPH_POOL");
    cluster.namespacePrefix = prefix;
    return cluster;
}

// One store per case, shared by the case's threads, made by the first.
struct Store {
    fs::path root;
    std::unique_ptr<storagesvc::StorageService> service;
    ~Store() {
        // The service goes before its folder. Left to the member's own destructor, it would
        // outlive this body and still be there while the files under it were removed. A removal
        // that fails is ignored, as a destructor is no place to throw.
        service.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::unique_ptr<Store> MakeStore(bool rados, bool accounting) {
    auto store = std::make_unique<Store>();
    std::random_device seed;
    store->root = fs::temp_directory_path() / ("quota-bench-" + std::to_string(seed()));
    storagesvc::Settings settings;
    settings.root = store->root.u8string();
    // The backend and the ledger are both given this one prefix, so that they work in the same
    // place in the pool.
    const std::string prefix = "quota-bench-" + std::to_string(seed()) + "-";
    std::string error;
    // The assignment sits inside the condition: a local case skips it and leaves the backend as
    // Settings made it, while a RADOS case without a backend ends the whole program with status 2.
    if (rados && !(settings.backend = storagesvc::MakeRadosBackend(Cluster(prefix), error))) {
        std::cerr << "quota_bench: " << error << "\n";
        std::exit(2);
    }
    // With accounting off, neither a ledger nor a quota function is set; that is the baseline for
    // the ratios.
    if (accounting) {
        settings.usage = rados ? std::shared_ptr<storagesvc::UsageLedger>(
                                     storagesvc::MakeRadosUsageLedger(Cluster(prefix), error))
                               : storagesvc::MakeLocalUsageLedger(settings.root);
        settings.quotas = [](const std::string&, const std::string&) {
            // Limits far out of reach: 16 threads with eight 4 KiB files each keep 128 files, 512
            // KiB in all.
            return storagesvc::Quota{std::uint64_t{1} << 40, 1000000};
        };
    }
    store->service = std::make_unique<storagesvc::StorageService>(settings);
    return store;
}

// Guards thread 0's two changes to the pointer, before and after the loop. The loop itself reads
// the pointer without the lock, which holds only because the benchmark starts and ends the loop
// for all threads together.
std::mutex storesMutex;
std::unique_ptr<Store> current;

void BM_Put(benchmark::State& state, bool rados, bool accounting) {
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> lock(storesMutex);
        current = MakeStore(rados, accounting);
    }
    // Every thread starts once the store is there (the benchmark holds them at the loop).
    const std::string content(4096, 'x');
    // Framed before the loop, so that building requests is not timed. The thread's index is in the
    // path, so no two threads write the same file: thread 3 has /t3-0 to /t3-7.
    std::vector<std::string> requests;
    for (int i = 0; i < 8; ++i) {
        requests.push_back(PutRequest("/t" + std::to_string(state.thread_index()) + "-" + std::to_string(i), content));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        CountingSink sink;
        // Goes round the eight requests: the first eight puts create the files, and from the ninth
        // (8 % 8 = 0) each replaces one.
        const std::string& framed = requests[next++ % requests.size()];
        current->service->Handle("u1", reinterpret_cast<const unsigned char*>(framed.data()),
                                 framed.size(), sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    // Each thread reports its own iterations; the library adds them up over the threads.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (state.thread_index() == 0) {
        // The loop's end waits for every thread, so none is still inside Handle when the store
        // goes.
        std::lock_guard<std::mutex> lock(storesMutex);
        current.reset();
    }
}

// Keeps each case's time per put, for the ratios at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median of each case.
        for (const Run& run : runs) {
            // Both kinds of row are filed under run_name, which carries no "_median" suffix, so a
            // median overwrites the single runs of its case. Once a case has a median, later
            // single runs leave it alone. Without repetitions the single run's time stays.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && medians_.count(run.run_name.str()) == 0) {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_.insert(run.run_name.str());
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        // The base class prints the table; without this call only the ratios would appear.
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::cout << "\naccounting on / off, time per put:\n";
        for (const auto& [name, time] : times_) {
            // Finds the partner by swapping the marker in the name:
            // "BM_Put/local/off/real_time/threads:16" looks up
            // "BM_Put/local/on/real_time/threads:16" and prints as
            // "BM_Put/local/real_time/threads:16". Times of 100 off and 120 on give 1.2.
            const std::size_t at = name.find("/off");
            if (at == std::string::npos) continue;
            const auto on = times_.find(name.substr(0, at) + "/on" + name.substr(at + 4));
            // A filter on the command line may leave a case without its partner; such a case is
            // passed over, as is a time that cannot be divided by.
            if (on == times_.end() || time <= 0) continue;
            std::cout << "  " << name.substr(0, at) << name.substr(at + 4) << ": " << on->second / time
                      << "\n";
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

// The "/on" and "/off" in these names are what PrintRatios pairs cases by, so the two must change
// together. Real time is measured, since a put that waits on a disk, a lock or the cluster uses
// little processor time.
void Register(bool rados) {
    for (const bool accounting : {false, true}) {
        const std::string name = std::string("BM_Put/") + (rados ? "rados" : "local") + "/" +
                                 (accounting ? "on" : "off");
        benchmark::RegisterBenchmark(name.c_str(), BM_Put, rados, accounting)
            ->Threads(1)
            ->Threads(16)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register(false);
    // Cases must be registered before the run starts; without a cluster named, the RADOS ones do
    // not exist at all.
    if (!Environment("REVADUZOR_CEPH_CONF").empty()) Register(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
