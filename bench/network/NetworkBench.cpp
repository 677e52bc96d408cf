// Storing and fetching one large file through the network route, as a host does it, beside
// curl fetching the same file from nginx, all on loopback; over plain HTTP, and again over TLS
// (the daemon and nginx with a test certificate, curl over https). Each operation of the library runs
// in a process of its own (this program, started again with --host), so its peak memory is
// its own. The file and both servers' folders live on /dev/shm where there is one, so that
// neither side measures the disk. REVADUZOR_NETBENCH_MIB sets the file's size (default 256).
// With REVADUZOR_CEPH_CONF (and REVADUZOR_CEPH_KEYRING, _USER, _POOL where the daemon's defaults
// don't fit) a third daemon stores on that cluster's pool, and the *Rados cases store and fetch
// through it beside the local folder's. With REVADUZOR_NETBENCH_WINE_HOST naming the windows
// preset's network_bench_host.exe, the *Wine cases store and fetch through the Windows client
// under Wine against the plain daemon.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DaemonProcess.h"
#include "HostRun.h"
#include "Nginx.h"
#include "Process.h"

namespace {

namespace fs = std::filesystem;

struct World {
    std::string folder;
    std::string file;  // what is stored and fetched
    long long fileBytes = 0;
    std::string url;        // the same file from nginx
    std::string uploadUrl;  // where curl stores it on nginx (WebDAV PUT)
    std::string concurrentFile;  // what the concurrent puts store, kConcurrentBytes long
    // The same over TLS: the daemon's https endpoint, nginx's https URLs, the CA of both.
    std::string tlsEndpoint;
    std::string tlsUrl;
    std::string tlsUploadUrl;
    std::string caFile;
    std::string radosEndpoint;  // the daemon on RADOS; empty without a cluster
    std::string keyFile;        // the host's user key
    std::string wineHost;       // network_bench_host.exe; empty when not asked for
    bool ready = false;
};

constexpr long long kConcurrentBytes = 64ll << 20;
constexpr long long kPieceBytes = 1ll << 20;  // what the daemon reads of a body at a time
World world;

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

void WriteRandomFile(const std::string& path, long long bytes) {
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (long long written = 0; written < bytes;) {
        for (auto& word : block) {
            word = generator();
        }
        const long long n = std::min<long long>(bytes - written, static_cast<long long>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}


// Which daemon a host process talks to; kWine is the plain daemon through the Windows client.
enum class Route { kPlain, kTls, kRados, kWine };

// A Unix path as a Windows program under Wine names it.
std::string WinePath(const std::string& path) { return "Z:" + path; }

// The command service's endpoint for the child processes, as the route names it, while it lives.
class Transport {
public:
    explicit Transport(Route route) : plain_(std::getenv("WYCMDSVC_ENDPOINT")) {
        if (route == Route::kTls) {
            setenv("WYCMDSVC_ENDPOINT", world.tlsEndpoint.c_str(), 1);
            setenv("WYCMDSVC_CA_FILE", world.caFile.c_str(), 1);
        } else if (route == Route::kRados) {
            setenv("WYCMDSVC_ENDPOINT", world.radosEndpoint.c_str(), 1);
        } else if (route == Route::kWine) {
            setenv("WYCMDSVC_SECRET_FILE", WinePath(world.keyFile).c_str(), 1);
        }
    }
    ~Transport() {
        setenv("WYCMDSVC_ENDPOINT", plain_.c_str(), 1);
        setenv("WYCMDSVC_SECRET_FILE", world.keyFile.c_str(), 1);
        unsetenv("WYCMDSVC_CA_FILE");
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

private:
    std::string plain_;
};

// One operation of the library in a child process: its time and its peak memory, as the
// host measures them (Wine's start-up is outside the time).
bool HostOperation(const char* mode, Route route, double& seconds, double& peakBytes) {
    const netbench::Finished run =
        route == Route::kWine ? netbench::Run({"wine", world.wineHost, mode, WinePath(world.file)})
                              : netbench::Run({SelfPath(), "--host", mode, world.file});
    return run.exitCode == 0 &&
           std::sscanf(run.output.c_str(), "%lf %lf", &seconds, &peakBytes) == 2;
}

void LibraryOperation(benchmark::State& state, const char* mode, Route route) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    if (route == Route::kRados && world.radosEndpoint.empty()) {
        state.SkipWithError(std::getenv("REVADUZOR_CEPH_CONF")
                                ? "skipped: the daemon on RADOS did not start (see above)"
                                : "skipped: no cluster; set REVADUZOR_CEPH_CONF (bench/README.md)");
        return;
    }
    if (route == Route::kWine && world.wineHost.empty()) {
        state.SkipWithError(std::getenv("REVADUZOR_NETBENCH_WINE_HOST")
                                ? "skipped: REVADUZOR_NETBENCH_WINE_HOST names no program"
                                : "skipped: no Windows host; set REVADUZOR_NETBENCH_WINE_HOST to "
                                  "the windows build's network_bench_host.exe (bench/README.md)");
        return;
    }
    const Transport transport(route);
    double peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        double peakBytes = 0;
        if (!HostOperation(mode, route, seconds, peakBytes)) {
            state.SkipWithError("the host's request failed");
            break;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, peakBytes);
    }
    state.SetBytesProcessed(state.iterations() * world.fileBytes);
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["peak_per_file"] = peak / static_cast<double>(world.fileBytes);
}

void CurlFetchFrom(benchmark::State& state, const std::vector<std::string>& source) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    for (auto _ : state) {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "-w", "%{time_total}"};
        argv.insert(argv.end(), source.begin(), source.end());
        const netbench::Finished curl = netbench::Run(argv);
        if (curl.exitCode != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::atof(curl.output.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * world.fileBytes);
}

// curl with its time and peak memory; false when it failed.
bool CurlTimed(benchmark::State& state, std::vector<std::string> argv, double& peak) {
    argv.insert(argv.begin(), {"curl", "-sS", "-w", "%{time_total}"});
    const netbench::Finished curl = netbench::Run(argv);
    if (curl.exitCode != 0) {
        state.SkipWithError("curl failed");
        return false;
    }
    state.SetIterationTime(std::atof(curl.output.c_str()));
    peak = std::max(peak, static_cast<double>(curl.peakKiB) * 1024);
    return true;
}

void CurlOperation(benchmark::State& state, const std::vector<std::string>& argv) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        if (!CurlTimed(state, argv, peak)) {
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * world.fileBytes);
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.counters["peak_per_file"] = peak / static_cast<double>(world.fileBytes);
}

void CurlFetch(benchmark::State& state) { CurlFetchFrom(state, {world.url}); }

void CurlUpload(benchmark::State& state) {
    CurlOperation(state, {"-o", "/dev/null", "-T", world.file, world.uploadUrl});
}

void CurlFetchToFile(benchmark::State& state) {
    CurlOperation(state, {"-o", world.folder + "/curl-fetched.bin", world.url});
}

void CurlFetchTls(benchmark::State& state) {
    CurlFetchFrom(state, {"--cacert", world.caFile, world.tlsUrl});
}

void CurlUploadTls(benchmark::State& state) {
    CurlOperation(state, {"--cacert", world.caFile, "-o", "/dev/null", "-T", world.file,
                          world.tlsUploadUrl});
}

// Sixteen 64 MiB puts from one host at once; the daemon's peak memory over them, as pieces.
// Runs first, so the daemon's high-water mark is theirs.
void ConcurrentPuts(benchmark::State& state) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    for (auto _ : state) {
        const netbench::Finished run =
            netbench::Run({SelfPath(), "--host", "concurrent-puts", world.concurrentFile});
        double seconds = 0;
        double hostPeak = 0;
        if (run.exitCode != 0 ||
            std::sscanf(run.output.c_str(), "%lf %lf", &seconds, &hostPeak) != 2) {
            state.SkipWithError("the concurrent puts failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * 16 * kConcurrentBytes);
}

// Sixteen curl PUTs of the 64 MiB file at once, each under a name of its own: the baseline of
// ConcurrentPuts. Timed from starting the first to the end of the last.
void CurlConcurrentPuts(benchmark::State& state) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    const std::string script =
        "for i in $(seq 16); do curl -sS --fail -o /dev/null -T '" + world.concurrentFile +
        "' " + world.uploadUrl + ".$i & done; failed=0; for job in $(jobs -p); do wait $job || "
        "failed=1; done; exit $failed";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const netbench::Finished run = netbench::Run({"sh", "-c", script});
        if (run.exitCode != 0) {
            state.SkipWithError("a curl failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * 16 * kConcurrentBytes);
}

void NetworkStore(benchmark::State& state) { LibraryOperation(state, "put", Route::kPlain); }
void NetworkFetch(benchmark::State& state) { LibraryOperation(state, "get", Route::kPlain); }
void NetworkStoreTls(benchmark::State& state) { LibraryOperation(state, "put", Route::kTls); }
void NetworkFetchTls(benchmark::State& state) { LibraryOperation(state, "get", Route::kTls); }
void NetworkStoreRados(benchmark::State& state) { LibraryOperation(state, "put", Route::kRados); }
void NetworkFetchRados(benchmark::State& state) { LibraryOperation(state, "get", Route::kRados); }
void NetworkStoreWine(benchmark::State& state) { LibraryOperation(state, "put", Route::kWine); }
void NetworkFetchWine(benchmark::State& state) { LibraryOperation(state, "get", Route::kWine); }

BENCHMARK(ConcurrentPuts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CurlConcurrentPuts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CurlFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(CurlFetchToFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(CurlUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(CurlFetchTls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(CurlUploadTls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkStoreTls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkFetchTls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkStoreRados)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkFetchRados)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkStoreWine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkFetchWine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Keeps each case's time and peak, to print the targets after the table.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto peak = run.counters.find("peak_per_file");
            if (peak != run.counters.end()) {
                peaks_[run.benchmark_name()] = peak->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // name's throughput against the baseline's case (curl's unless told), with the
    // throughput's target and the peak's (none when 0), and both peaks.
    void PrintTargets(const std::string& name, const std::string& curlCase, double target,
                      const std::string& baseline = "curl's", double peakTarget = 2.5) const {
        const auto time = times_.find(name + "/iterations:3/manual_time");
        const auto curl = times_.find(curlCase);
        if (time == times_.end() || curl == times_.end() || time->second <= 0) {
            return;
        }
        const double mib = static_cast<double>(world.fileBytes) / (1 << 20);
        const double throughput = curl->second / time->second;
        const double peak = peaks_.at(time->first);
        const auto curlPeak = peaks_.find(curl->first);
        std::printf("%-17s %7.0f MiB/s, %s %7.0f MiB/s: %.2f of %s", name.c_str(),
                    mib * 1000 / time->second, curl->first.c_str(), mib * 1000 / curl->second,
                    throughput, baseline.c_str());
        if (target > 0) {
            std::printf(" (target >= %.1f)%s", target, throughput >= target ? "" : "  MISSED");
        }
        std::printf("; peak memory %.2f x the file", peak);
        if (peakTarget > 0) {
            std::printf(" (target <= %.1f)%s", peakTarget, peak <= peakTarget ? "" : "  MISSED");
        }
        if (curlPeak != peaks_.end()) {
            std::printf(", %s %.2f x", baseline.c_str(), curlPeak->second);
        }
        std::printf("\n");
    }

    // The sixteen concurrent puts' aggregate throughput against sixteen concurrent curls'.
    void PrintConcurrent(double target) const {
        const auto ours = times_.find("ConcurrentPuts/iterations:1/manual_time");
        const auto curl = times_.find("CurlConcurrentPuts/iterations:1/manual_time");
        if (ours == times_.end() || curl == times_.end() || ours->second <= 0) {
            return;
        }
        const double mib = 16.0 * static_cast<double>(kConcurrentBytes) / (1 << 20);
        const double ratio = curl->second / ours->second;
        std::printf("16 concurrent 64 MiB puts %7.0f MiB/s, 16 concurrent curl PUTs %7.0f "
                    "MiB/s: %.2f of curl's (target >= %.1f)%s\n",
                    mib * 1000 / ours->second, mib * 1000 / curl->second, ratio, target,
                    ratio >= target ? "" : "  MISSED");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> peaks_;
};

// Servers for the whole run; they stop when this goes.
struct Servers {
    daemontest::DaemonProcess daemon;
    daemontest::DaemonProcess tlsDaemon;
    daemontest::DaemonProcess radosDaemon;
    std::unique_ptr<netbench::Background> nginx;
};

// The daemon on the pool the REVADUZOR_CEPH_* variables name, plain HTTP, with the local
// daemon's other arguments; without a cluster, or when it does not come up, none.
void StartRadosDaemon(daemontest::DaemonProcess& daemon, std::vector<std::string> arguments) {
    const char* conf = std::getenv("REVADUZOR_CEPH_CONF");
    if (!conf) {
        return;
    }
    arguments.insert(arguments.end(), {"--backend", "rados", "--ceph-conf", conf});
    const std::pair<const char*, const char*> optional[] = {
        {"REVADUZOR_CEPH_KEYRING", "--ceph-keyring"},
        {"REVADUZOR_CEPH_USER", "--ceph-user"},
        {"REVADUZOR_CEPH_POOL", "--pool"}};
    for (const auto& [variable, option] : optional) {
        if (const char* value = std::getenv(variable)) {
            arguments.insert(arguments.end(), {option, value});
        }
    }
    std::string error;
    if (!daemon.Start(REVADUZOR_DAEMON_PROGRAM, arguments, world.folder + "/rados-port", error)) {
        std::ostringstream log;
        log << std::ifstream(daemon.logFile()).rdbuf();
        std::fprintf(stderr, "daemon on RADOS: %s\n%s", error.c_str(), log.str().c_str());
        return;
    }
    world.radosEndpoint = "127.0.0.1:" + std::to_string(daemon.port());
}

// The Windows host REVADUZOR_NETBENCH_WINE_HOST names, run in WINEPREFIX or, unset, in the
// prefix the windows preset's tests use beside its bin folder; false when it names none.
bool FindWineHost() {
    const char* host = std::getenv("REVADUZOR_NETBENCH_WINE_HOST");
    if (!host) {
        return true;
    }
    const fs::path program = fs::absolute(host);
    if (!fs::is_regular_file(program)) {
        std::fprintf(stderr, "REVADUZOR_NETBENCH_WINE_HOST: no program %s\n", program.c_str());
        return false;
    }
    world.wineHost = program.string();
    setenv("WINEPREFIX", (program.parent_path().parent_path() / "wine").c_str(), 0);
    setenv("WINEDEBUG", "-all", 0);
    return true;
}

bool StartWorld(Servers& servers) {
    const char* mib = std::getenv("REVADUZOR_NETBENCH_MIB");
    world.fileBytes = (mib ? std::atoll(mib) : 256) << 20;
    const std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    world.folder = base + "/revaduzor-netbench-" + std::to_string(getpid());
    fs::create_directories(world.folder + "/www");
    fs::create_directories(world.folder + "/root");
    world.file = world.folder + "/www/bench.bin";
    WriteRandomFile(world.file, world.fileBytes);
    world.concurrentFile = world.folder + "/concurrent.bin";
    WriteRandomFile(world.concurrentFile, kConcurrentBytes);
    std::ofstream(world.folder + "/secret") << "a secret for the benchmark only\n";

    // A test CA and a certificate for localhost, for the daemon and nginx alike.
    const std::string tls = world.folder + "/tls";
    const std::string make = std::string("'") + REVADUZOR_CMAKE + "' -DDIR='" + tls + "' -P '" +
                             REVADUZOR_CERTIFICATE_SCRIPT + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "no test certificates could be made\n");
        return false;
    }
    world.caFile = tls + "/ca.pem";

    std::vector<std::string> arguments = {
        "--root", world.folder + "/root", "--secret-file", world.folder + "/secret",
        "--max-request-bytes", std::to_string(world.fileBytes + (1 << 20)), "--max-file-bytes",
        std::to_string(world.fileBytes)};
    std::string error;
    if (!servers.daemon.Start(REVADUZOR_DAEMON_PROGRAM, arguments, world.folder + "/port", error)) {
        std::fprintf(stderr, "daemon: %s\n", error.c_str());
        return false;
    }
    StartRadosDaemon(servers.radosDaemon, arguments);
    arguments.insert(arguments.end(), {"--tls-cert", tls + "/server.pem", "--tls-key",
                                       tls + "/server.key"});
    if (!servers.tlsDaemon.Start(REVADUZOR_DAEMON_PROGRAM, arguments, world.folder + "/tls-port",
                                 error)) {
        std::fprintf(stderr, "TLS daemon: %s\n", error.c_str());
        return false;
    }
    world.tlsEndpoint = "https://localhost:" + std::to_string(servers.tlsDaemon.port());
    const unsigned nginxPort = netbench::FreePort();
    const unsigned nginxTlsPort = netbench::FreePort();
    std::ofstream(world.folder + "/nginx.conf")
        << netbench::NginxConfig(world.folder, nginxPort, nginxTlsPort, tls + "/server.pem",
                                 tls + "/server.key");
    servers.nginx = std::make_unique<netbench::Background>(std::vector<std::string>{
        "nginx", "-e", world.folder + "/nginx-error.log", "-p", world.folder, "-c",
        world.folder + "/nginx.conf"});
    if (!servers.nginx->started() || !netbench::WaitForListener(nginxPort)) {
        std::fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
        return false;
    }
    world.url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/bench.bin";
    world.uploadUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/upload/bench.bin";
    world.tlsUrl = "https://localhost:" + std::to_string(nginxTlsPort) + "/bench.bin";
    world.tlsUploadUrl = "https://localhost:" + std::to_string(nginxTlsPort) + "/upload/bench.bin";

    setenv("WYCMDSVC_ROUTE", "network", 1);
    setenv("WYCMDSVC_ENDPOINT", ("127.0.0.1:" + std::to_string(servers.daemon.port())).c_str(), 1);
    // The host holds only the key of its user (HostRun's "bench"/"u1"), issued from the master.
    const std::string issue = std::string("'") + REVADUZOR_DAEMON_PROGRAM +
                              "' user-key --app-id bench --user-id u1 --secret-file '" +
                              world.folder + "/secret' >'" + world.folder + "/key'";
    if (std::system(issue.c_str()) != 0) {
        std::fprintf(stderr, "no user key could be issued\n");
        return false;
    }
    world.keyFile = world.folder + "/key";
    setenv("WYCMDSVC_SECRET_FILE", world.keyFile.c_str(), 1);
    setenv("WYCMDSVC_SETTINGS", "", 1);  // set empty: no settings file
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--host") {
        return netbench::RunHost(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    int result = 0;
    {
        Servers servers;
        const bool wineFound = FindWineHost();
        world.ready = StartWorld(servers);
        TargetReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintTargets("NetworkStore", "CurlUpload/iterations:3/manual_time", 0.5);
        reporter.PrintTargets("NetworkFetch", "CurlFetch/iterations:5/manual_time", 0.6);
        reporter.PrintTargets("NetworkStoreTls", "CurlUploadTls/iterations:3/manual_time", 0);
        reporter.PrintTargets("NetworkFetchTls", "CurlFetchTls/iterations:5/manual_time", 0);
        reporter.PrintTargets("NetworkStoreRados", "NetworkStore/iterations:3/manual_time", 0,
                              "the local folder's");
        reporter.PrintTargets("NetworkFetchRados", "NetworkFetch/iterations:3/manual_time", 0,
                              "the local folder's");
        // No target under Wine: its heap and sockets are not Windows'.
        reporter.PrintTargets("NetworkStoreWine", "CurlUpload/iterations:3/manual_time", 0,
                              "curl's", 0);
        reporter.PrintTargets("NetworkFetchWine", "CurlFetch/iterations:5/manual_time", 0,
                              "curl's", 0);
        reporter.PrintConcurrent(0.8);
        if (world.ready) {
            const long peakKiB = servers.daemon.PeakResidentKiB();
            std::printf("daemon peak during 16 concurrent 64 MiB puts: %.1f MiB, %.1f pieces of "
                        "1 MiB\n",
                        static_cast<double>(peakKiB) / 1024,
                        static_cast<double>(peakKiB) * 1024 / static_cast<double>(kPieceBytes));
        }
        const bool radosWanted = std::getenv("REVADUZOR_CEPH_CONF") != nullptr;
        result = world.ready && wineFound && (!radosWanted || !world.radosEndpoint.empty()) ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(world.folder, ignored);
    benchmark::Shutdown();
    return result;
}
