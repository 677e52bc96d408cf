// Storing and fetching one large file through the network route, as a host does it, beside
// curl fetching the same file from nginx, all on loopback. Each operation of the library runs
// in a process of its own (this program, started again with --host), so its peak memory is
// its own. The file and both servers' folders live on /dev/shm where there is one, so that
// neither side measures the disk. REVADUZOR_NETBENCH_MIB sets the file's size (default 256).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DaemonProcess.h"
#include "HostRun.h"
#include "Process.h"

namespace {

namespace fs = std::filesystem;

struct World {
    std::string folder;
    std::string file;  // what is stored and fetched
    long long fileBytes = 0;
    std::string url;   // the same file from nginx
    bool ready = false;
};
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

std::string NginxConfig(const std::string& folder, unsigned port) {
    std::ostringstream config;
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/nginx-error.log;\n"
           << "events {}\nhttp {\n  access_log off;\n  sendfile on;\n"
           << "  client_body_temp_path " << folder << "/nginx-body;\n"
           << "  proxy_temp_path " << folder << "/nginx-proxy;\n"
           << "  fastcgi_temp_path " << folder << "/nginx-fastcgi;\n"
           << "  uwsgi_temp_path " << folder << "/nginx-uwsgi;\n"
           << "  scgi_temp_path " << folder << "/nginx-scgi;\n"
           << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << folder
           << "/www;\n  }\n}\n";
    return config.str();
}

// One operation of the library in a child process: its time and its peak memory.
bool HostOperation(const char* mode, double& seconds, double& peakBytes) {
    const netbench::Finished run = netbench::Run({SelfPath(), "--host", mode, world.file});
    return run.exitCode == 0 &&
           std::sscanf(run.output.c_str(), "%lf %lf", &seconds, &peakBytes) == 2;
}

void LibraryOperation(benchmark::State& state, const char* mode) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        double peakBytes = 0;
        if (!HostOperation(mode, seconds, peakBytes)) {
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

void CurlFetch(benchmark::State& state) {
    if (!world.ready) {
        state.SkipWithError("no servers");
        return;
    }
    for (auto _ : state) {
        const netbench::Finished curl =
            netbench::Run({"curl", "-sS", "-o", "/dev/null", "-w", "%{time_total}", world.url});
        if (curl.exitCode != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::atof(curl.output.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * world.fileBytes);
}

void NetworkStore(benchmark::State& state) { LibraryOperation(state, "put"); }
void NetworkFetch(benchmark::State& state) { LibraryOperation(state, "get"); }

BENCHMARK(CurlFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(NetworkStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NetworkFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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

    void PrintTargets(const std::string& name) const {
        const auto time = times_.find(name + "/iterations:3/manual_time");
        const auto curl = times_.find("CurlFetch/iterations:5/manual_time");
        if (time == times_.end() || curl == times_.end() || time->second <= 0) {
            return;
        }
        const double mib = static_cast<double>(world.fileBytes) / (1 << 20);
        const double throughput = curl->second / time->second;
        const double peak = peaks_.at(time->first);
        std::printf("%-13s %7.0f MiB/s, curl %7.0f MiB/s: %.2f of curl's (target >= 0.5)%s; "
                    "peak memory %.2f x the file (target <= 2.5)%s\n",
                    name.c_str(), mib * 1000 / time->second, mib * 1000 / curl->second,
                    throughput, throughput >= 0.5 ? "" : "  MISSED", peak,
                    peak <= 2.5 ? "" : "  MISSED");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> peaks_;
};

// Servers for the whole run; they stop when this goes.
struct Servers {
    daemontest::DaemonProcess daemon;
    std::unique_ptr<netbench::Background> nginx;
};

bool StartWorld(Servers& servers) {
    const char* mib = std::getenv("REVADUZOR_NETBENCH_MIB");
    world.fileBytes = (mib ? std::atoll(mib) : 256) << 20;
    const std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    world.folder = base + "/revaduzor-netbench-" + std::to_string(getpid());
    fs::create_directories(world.folder + "/www");
    fs::create_directories(world.folder + "/root");
    world.file = world.folder + "/www/bench.bin";
    WriteRandomFile(world.file, world.fileBytes);
    std::ofstream(world.folder + "/secret") << "a secret for the benchmark only\n";

    std::string error;
    if (!servers.daemon.Start(REVADUZOR_DAEMON_PROGRAM,
                              {"--root", world.folder + "/root", "--secret-file",
                               world.folder + "/secret", "--max-request-bytes",
                               std::to_string(world.fileBytes + (1 << 20)), "--max-file-bytes",
                               std::to_string(world.fileBytes)},
                              world.folder + "/port", error)) {
        std::fprintf(stderr, "daemon: %s\n", error.c_str());
        return false;
    }
    const unsigned nginxPort = netbench::FreePort();
    std::ofstream(world.folder + "/nginx.conf") << NginxConfig(world.folder, nginxPort);
    servers.nginx = std::make_unique<netbench::Background>(std::vector<std::string>{
        "nginx", "-e", world.folder + "/nginx-error.log", "-p", world.folder, "-c",
        world.folder + "/nginx.conf"});
    if (!servers.nginx->started() || !netbench::WaitForListener(nginxPort)) {
        std::fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
        return false;
    }
    world.url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/bench.bin";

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
    setenv("WYCMDSVC_SECRET_FILE", (world.folder + "/key").c_str(), 1);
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
        world.ready = StartWorld(servers);
        TargetReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintTargets("NetworkStore");
        reporter.PrintTargets("NetworkFetch");
        result = world.ready ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(world.folder, ignored);
    benchmark::Shutdown();
    return result;
}
