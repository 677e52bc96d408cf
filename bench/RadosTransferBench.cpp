// One 256 MiB transfer through the RADOS backend against the cluster's own tool on the same
// bytes: a store beside `rados put`, a fetch beside `rados get` (of two 128 MiB objects, as the
// cluster takes no object above 128 MiB by default). Prints the best of three runs of each and
// the backend's speed as a share of the tool's; fails nothing. Runs on the cluster that
// REVADUZOR_CEPH_CONF (and _KEYRING, _USER, _POOL, as tests/ceph/cluster.sh prints them) names.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storagesvc/RadosBackend.h"

namespace {

namespace fs = std::filesystem;
using storagesvc::StoreResult;
// Must stay a multiple of 8 and of 2: main fills the buffer eight bytes at a time and cuts it into
// two equal halves.
constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kChunk = 1u << 20;  // as a connection hands the bytes over

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The best of three runs of `run`, in seconds; a negative figure when one failed.
double Best(const std::function<bool()>& run) {
    // Longer than any real run, so the first time measured replaces it.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // One failure gives up the remaining runs; Report shows a negative time as a speed of
        // 0.00.
        if (!run()) return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs the tool through the shell and takes exit status 0 as success. Its error output is
// discarded, so a failure shows only as false. Every call is a new process that connects anew, and
// that time counts towards the tool's figure. Callers put the quotes around paths themselves.
bool Tool(const std::string& arguments) {
    const std::string command = "rados -c '" + Environment("REVADUZOR_CEPH_CONF") + "' --keyring '" +
                                Environment("REVADUZOR_CEPH_KEYRING") + "' -n " + Environment("REVADUZOR_CEPH_USER") +
                                " -p " + Environment("REVADUZOR_CEPH_POOL") + " " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The steps must come in this order: create the writer, write every chunk, finish, then commit.
// The first that fails ends the run as false. The second and third timed runs store under the name
// that the first one used.
bool Store(storagesvc::Backend& backend, const storagesvc::DiskRef& disk, const std::vector<unsigned char>& bytes) {
    std::unique_ptr<storagesvc::FileWriter> writer;
    if (backend.CreateWriter(disk, {"big.bin"}, storagesvc::kNoDeadline, writer) != StoreResult::ok) return false;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        // The min keeps the last write within the buffer when the size is no multiple of kChunk;
        // 256 MiB makes 256 full chunks.
        if (!writer->write(bytes.data() + at, std::min(kChunk, bytes.size() - at))) return false;
    }
    std::string lastUpdate;
    return writer->finish() && writer->commit(true, lastUpdate) == StoreResult::ok;
}

bool Fetch(storagesvc::Backend& backend, const storagesvc::DiskRef& disk) {
    std::unique_ptr<storagesvc::FileReader> reader;
    if (backend.OpenRead(disk, {"big.bin"}, reader) != StoreResult::ok) return false;
    std::vector<unsigned char> buffer(kChunk);
    std::uint64_t total = 0;
    // Zero and negative results both end the loop, so a read that breaks off shows up as a total
    // that falls short of kFileBytes.
    for (std::int64_t n; (n = reader->read(buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    return total == kFileBytes;
}

void Report(const char* what, double ours, double tool) {
    // Speed is the inverse of time, hence the tool's time over the backend's: 2.0 s for the tool
    // and 2.5 s for the backend give 0.80. Above 1 the backend was the faster.
    std::printf("%-6s backend %6.2f s  rados %6.2f s  backend at %.2f of the tool's speed\n", what, ours, tool,
                ours > 0 && tool > 0 ? tool / ours : 0.0);
}

}  // namespace

int main() {
    if (Environment("REVADUZOR_CEPH_CONF").empty()) {
        std::cout << "no cluster named (REVADUZOR_CEPH_CONF); nothing measured\n";
        return 0;
    }
    std::vector<unsigned char> bytes(kFileBytes);
    // A fixed seed, so every run of the program moves the same bytes.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = random();
        // Spreads each 64-bit number over eight bytes, lowest first, which spares a call to the
        // generator for every byte.
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    const fs::path dir = fs::temp_directory_path() / ("rados-transfer-bench-" + std::to_string(random()));
    fs::create_directories(dir);
    for (std::size_t half = 0; half < 2; ++half) {
        // The stream is a temporary, closed at the end of this statement, so each half is
        // completely written before the tool reads it. The second half starts at byte 134,217,728.
        std::ofstream(dir / ("half" + std::to_string(half)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data() + half * (kFileBytes / 2)),
                   static_cast<std::streamsize>(kFileBytes / 2));
    }
    storagesvc::RadosSettings settings;
    settings.confFile = Environment("REVADUZOR_CEPH_CONF");
    settings.keyring = Environment("REVADUZOR_CEPH_KEYRING");
    settings.user = Environment("REVADUZOR_CEPH_USER");
    settings.pool = Environment("REVADUZOR_CEPH_POOL");
    settings.namespacePrefix = "transfer-bench-" + std::to_string(random()) + "/";
    settings.retireGrace = std::chrono::seconds(0);
    std::string error;
    auto backend = storagesvc::MakeRadosBackend(settings, error);
    const storagesvc::DiskRef disk{"app", "u1", "1"};
    // The disk is opened once, outside the timed runs.
    if (!backend || backend->OpenDisk(disk) != StoreResult::ok) {
        std::cerr << "no backend: " << error << "\n";
        return 1;
    }
    // Makes the function that Best times: both halves one after the other, false at the first that
    // fails. The verb and file prefix are captured by value, as these parameters are gone by the
    // time it runs; dir outlives it and is taken by reference.
    auto halves = [&](const char* verb, const char* file) {
        return [&dir, verb, file] {
            for (int half = 0; half < 2; ++half) {
                const std::string n = std::to_string(half);
                if (!Tool(std::string(verb) + " transfer-bench-" + n + " '" + (dir / (file + n)).string() + "'")) {
                    return false;
                }
            }
            return true;
        };
    };
    // Each put comes before its get, which reads what the put left: the tool fetches objects
    // transfer-bench-0 and -1 into got0 and got1, and Fetch reads the big.bin that Store
    // committed.
    const double toolPut = Best(halves("put", "half"));
    const double toolGet = Best(halves("get", "got"));
    const double ours = Best([&] { return Store(*backend, disk, bytes); });
    const double oursGet = Best([&] { return Fetch(*backend, disk); });
    Report("put", ours, toolPut);
    Report("get", oursGet, toolGet);
    backend->RemoveFile(disk, {"big.bin"});
    // The tool's objects were put without the backend's namespace prefix, so they need a removal
    // of their own.
    for (int half = 0; half < 2; ++half) Tool("rm transfer-bench-" + std::to_string(half));
    fs::remove_all(dir);
    return 0;
}
