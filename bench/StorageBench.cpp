// Cost of the storage service itself, without any transport: storing and fetching files of a
// few sizes through Handle, and listing a folder of many entries. The sink only counts bytes,
// so the figures are the service's own: parsing, the disk and the flush of every store. With
// REVADUZOR_CEPH_CONF (and REVADUZOR_CEPH_KEYRING, _USER, _POOL, as tests/ceph/cluster.sh
// prints them) each runs again on RADOS, named .../rados, beside the local folder's figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "storagesvc/RadosBackend.h"
#include "storagesvc/StorageService.h"

namespace {

namespace fs = std::filesystem;

class CountingSink final : public storagesvc::ReplySink {
public:
    bool Write(const unsigned char*, std::size_t length) override {
        bytes += length;
        return true;
    }
    std::size_t bytes = 0;
};

std::string Frame(const std::string& document, const std::string& payload = "") {
    std::string framed;
    const auto length = static_cast<std::uint32_t>(document.size());
    for (int shift = 0; shift < 32; shift += 8)
        framed += static_cast<char>((length >> shift) & 0xFF);
    return framed + document + payload;
}

std::string Request(const std::string& act, const std::string& elements) {
    return "<?xml version='1.0' encoding='gb2312'?><Request><APPID>app</APPID><UID>u1</UID><Act>" +
           act + "</Act><DiskID>1</DiskID>" + elements + "</Request>";
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A service over a fresh root that goes away with it, or over fresh namespaces of the pool.
class Store {
public:
    explicit Store(bool rados) {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("storagesvc-bench-" + std::to_string(seed()));
        storagesvc::Settings settings;
        settings.root = root_.u8string();
        if (rados) {
            storagesvc::RadosSettings cluster;
            cluster.confFile = Environment("REVADUZOR_CEPH_CONF");
            cluster.keyring = Environment("REVADUZOR_CEPH_KEYRING");
            if (!Environment("REVADUZOR_CEPH_USER").empty()) cluster.user = Environment("REVADUZOR_CEPH_USER");
            if (!Environment("REVADUZOR_CEPH_POOL").empty()) cluster.pool = Environment("REVADUZOR_CEPH_POOL");
            cluster.namespacePrefix = "bench-" + std::to_string(seed()) + "-";
            std::string error;
            settings.backend = storagesvc::MakeRadosBackend(cluster, error);
            if (!settings.backend) {
                std::cerr << "storage_bench: " << error << "\n";
                std::exit(2);
            }
        }
        service_ = std::make_unique<storagesvc::StorageService>(settings);
    }
    ~Store() {
        service_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::size_t Send(const std::string& framed) {
        CountingSink sink;
        service_->Handle("u1", reinterpret_cast<const unsigned char*>(framed.data()), framed.size(),
                         sink);
        return sink.bytes;
    }

private:
    fs::path root_;
    std::unique_ptr<storagesvc::StorageService> service_;
};

std::string Put(const std::string& path, const std::string& content) {
    return Frame(Request("03", "<Option>0</Option><PathName>" + path + "</PathName>"), content);
}

void BM_PutFile(benchmark::State& state, bool rados) {
    Store store(rados);
    const std::string framed =
        Put("/f.bin", std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(store.Send(framed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
void BM_GetFile(benchmark::State& state, bool rados) {
    Store store(rados);
    store.Send(Put("/f.bin", std::string(static_cast<std::size_t>(state.range(0)), 'x')));
    const std::string framed = Frame(Request("02", "<PathName>/f.bin</PathName>"));
    for (auto _ : state) benchmark::DoNotOptimize(store.Send(framed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
void BM_ListFolder(benchmark::State& state, bool rados) {
    Store store(rados);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        store.Send(Frame(Request(
            "06", "<FolderName>/</FolderName><SubFolder>d" + std::to_string(i) + "</SubFolder>")));
    }
    const std::string framed = Frame(Request("01", "<FolderName>/</FolderName>"));
    for (auto _ : state) benchmark::DoNotOptimize(store.Send(framed));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
void Register(bool rados) {
    const std::string suffix = rados ? "/rados" : "";
    // Wall-clock time: most of a store is the wait for its flush (or the cluster), which costs
    // no CPU here.
    auto* put = benchmark::RegisterBenchmark(("BM_PutFile" + suffix).c_str(), BM_PutFile, rados)
                    ->Arg(0)
                    ->Arg(64 << 10)
                    ->Arg(16 << 20)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
    if (rados) put->Arg(256 << 20);  // above the largest object the cluster takes
    auto* get = benchmark::RegisterBenchmark(("BM_GetFile" + suffix).c_str(), BM_GetFile, rados)
                    ->Arg(0)
                    ->Arg(64 << 10)
                    ->Arg(16 << 20)
                    ->Arg(256 << 20)
                    ->Unit(benchmark::kMicrosecond);
    if (rados) get->UseRealTime();
    auto* list = benchmark::RegisterBenchmark(("BM_ListFolder" + suffix).c_str(), BM_ListFolder, rados)
                     ->Arg(100)
                     ->Arg(10000)
                     ->Unit(benchmark::kMicrosecond);
    if (rados) list->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    Register(false);
    if (!Environment("REVADUZOR_CEPH_CONF").empty()) Register(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
