// The revaduzor tool as a user runs it against the daemon on loopback, beside curl and nginx:
// 2,000 files of 4 KiB stored and fetched with put -r / get -r --jobs 8 against one curl
// process doing the same over one kept-alive connection; check of the 2,000 files against
// list -r of them; the peak memory of put -r of 4 files of 400 MiB at --jobs 4 against the
// --max-memory default. Files live on /dev/shm where there is one. REVADUZOR_TOOLBENCH_FILES
// and REVADUZOR_TOOLBENCH_LARGE_MIB change the counts. One large file: transfer_bench.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DaemonProcess.h"
#include "MachineMemory.h"
#include "MemoryBudget.h"
#include "Nginx.h"
#include "Process.h"
#include "Turns.h"

namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so only a non-empty value replaces the fallback.
long long Setting(const char* name, long long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : fallback;
}

// The caller's generator is taken by reference and moves on with every block, so successive files
// get different bytes, while the fixed seed in main repeats the same set on the next run.
void WriteRandomFile(const fs::path& path, long long bytes, std::mt19937_64& generator) {
    // 2^17 words of 8 bytes make a block of 1 MiB. It is refilled in full even for a 4 KiB file,
    // which uses just its first 4,096 bytes.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (long long written = 0; written < bytes;) {
        for (auto& word : block) {
            word = generator();
        }
        // The last block is cut to what is left: a file of 4,096 bytes takes one pass with n =
        // 4096, one of 400 MiB takes 400 full passes.
        const long long n =
            std::min<long long>(bytes - written, static_cast<long long>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}

using toolbench::Time;
using toolbench::Timed;

// Shared by the measurement and the printed heading, so that the report names the number of runs
// really asked for.
constexpr int kTurns = 5;
std::pair<Timed, Timed> MediansInTurn(const std::function<Timed()>& ours,
                                      const std::function<Timed()>& baseline) {
    return toolbench::MediansInTurn(kTurns, ours, baseline);
}

// "name  x s, baseline  y s: r x baseline (target <= t)".
void PrintAgainst(const char* name, const Timed& ours, const char* baseline, const Timed& theirs,
                  double target) {
    // Below 1 the tool was faster. With 3.0 s against 2.0 s the ratio is 1.50, which still meets a
    // target of 1.5, as the bound is inclusive.
    const double ratio = ours.seconds / theirs.seconds;
    std::printf("  %-22s %7.3f s, %-22s %7.3f s: %.2f x (target <= %.2f)%s\n", name,
                ours.seconds, baseline, theirs.seconds, ratio, target,
                ratio <= target ? "" : "  MISSED");
}

// One curl process for every file, so that one connection is kept alive for all of them.
Timed CurlMany(const fs::path& config) {
    // --fail turns an HTTP error status into a failure of curl instead of saving the error page as
    // if it were the file; -sS hides the progress meter but keeps error messages.
    return Time({"curl", "-sS", "--fail", "-K", config.string()});
}

using ToolRun = std::function<Timed(std::vector<std::string>)>;

// check of the tree of many files stored at /many against list -r of it, in turn; then put -r
// of four large files at --jobs 4, whose peak must stay within the --max-memory default.
void TreeBenches(const ToolRun& toolRun, const fs::path& folder, long long fileCount,
                 std::mt19937_64& generator) {
    // The daemon must already hold this folder as /many: main runs its put -r before calling here,
    // and both commands below read that tree.
    const std::string many = (folder / "many").string();
    const auto [checked, listed] =
        MediansInTurn([&] { return toolRun({"check", many, "/many"}); },
                      [&] { return toolRun({"list", "-r", "/many"}); });
    // The shift turns MiB into bytes: 400 becomes 419,430,400.
    const long long largeBytes = Setting("REVADUZOR_TOOLBENCH_LARGE_MIB", 400) << 20;
    const fs::path large = folder / "large";
    fs::create_directories(large);
    for (int i = 0; i < 4; ++i) {
        WriteRandomFile(large / ("l" + std::to_string(i) + ".bin"), largeBytes, generator);
    }
    // A single run, unlike the pair above, because only its peak memory is reported and not its
    // time.
    const Timed put = toolRun({"put", "-r", large.string(), "/large", "--jobs", "4"});
    // The local originals go as soon as they are stored, which frees their space (1,600 MiB by
    // default) on what may be a memory-backed file system. The error_code overload keeps a failed
    // removal from throwing.
    std::error_code ignored;
    fs::remove_all(large, ignored);
    // The ratios and the peak mean something only when the commands succeeded, so one failure
    // leaves out this whole report.
    if (!checked.ok || !listed.ok || !put.ok) {
        return;
    }
    std::printf("%lld files, medians of %d runs in turn:\n", fileCount, kTurns);
    PrintAgainst("check", checked, "list -r", listed, 1.5);
    // The default is computed from this machine's physical memory with the function declared for
    // the tool itself, so the target moves with the machine. A default of 1 GiB would give (1024 +
    // 64) = 1088 MiB.
    const double defaultBytes = static_cast<double>(
        revaduzor_cli::DefaultMaxMemory(revaduzor_cli::platform::PhysicalMemoryBytes()));
    const double target = (defaultBytes + (64 << 20)) / (1 << 20);
    std::printf("put -r of 4 files of %lld MiB, --jobs 4:\n", largeBytes >> 20);
    std::printf("  peak memory %.0f MiB (target <= the --max-memory default + 64 MiB, %.0f MiB)%s\n",
                put.peakBytes / (1 << 20), target,
                put.peakBytes / (1 << 20) <= target ? "" : "  MISSED");
}

}  // namespace

int main() {
    const long long fileCount = Setting("REVADUZOR_TOOLBENCH_FILES", 2000);
    // /dev/shm is memory-backed, which keeps disk speed out of the timings; without it the files
    // go to the system's temporary folder.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps two benchmarks running at once out of each other's files.
    const fs::path folder = base / ("revaduzor-toolbench-" + std::to_string(getpid()));
    // The tool is expected in the same folder as this executable, wherever the benchmark was
    // started from.
    const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "revaduzor").string();
    fs::create_directories(folder / "www/upload");
    fs::create_directories(folder / "many");
    fs::create_directories(folder / "root");
    std::mt19937_64 generator(42);
    for (long long i = 0; i < fileCount; ++i) {
        WriteRandomFile(folder / "many" / ("f" + std::to_string(i) + ".bin"), 4096, generator);
    }
    // The temporary stream is closed at the end of the statement, so the key is fully on file
    // before the daemon and the user-key command read it.
    std::ofstream(folder / "master-key") << "a master key for the benchmark only\n";

    // Stays 1 unless the four main transfers all succeed.
    int result = 1;
    {
        // The enclosing block ends the life of nginx and the daemon before the folder they work in
        // is removed below.
        daemontest::DaemonProcess daemon;
        std::string error;
        if (!daemon.Start(REVADUZOR_DAEMON_PROGRAM,
                          {"--root", (folder / "root").string(), "--secret-file",
                           (folder / "master-key").string()},
                          (folder / "port").string(), error)) {
            std::fprintf(stderr, "daemon: %s\n", error.c_str());
            return 1;
        }
        // The user key is derived from the same master key file the daemon was given, and for the
        // same app and user ids that the tool passes in route; the three places have to agree.
        const netbench::Finished key = netbench::Run(
            {REVADUZOR_DAEMON_PROGRAM, "user-key", "--secret-file", (folder / "master-key").string(),
             "--app-id", "revaduzor", "--user-id", "bench"});
        std::ofstream(folder / "user.key") << key.output;
        const unsigned nginxPort = netbench::FreePort();
        std::ofstream(folder / "nginx.conf") << netbench::NginxConfig(folder.string(), nginxPort);
        // -p and -e point nginx at this folder from the start, so that it does not fall back on
        // its installed prefix and error log.
        netbench::Background nginx({"nginx", "-e", (folder / "nginx-error.log").string(), "-p",
                                    folder.string(), "-c", (folder / "nginx.conf").string()});
        // started() only tells that there is a process; the wait shows that the port answers. It
        // stands last so that its ten seconds are not spent when an earlier step has already
        // failed.
        if (key.exitCode != 0 || !nginx.started() || !netbench::WaitForListener(nginxPort)) {
            std::fprintf(stderr, "no user key, or nginx did not start\n");
            return 1;
        }
        // Replaces any value from the user's environment, for the programs started from here on.
        setenv("WYCMDSVC_SETTINGS", "", 1);
        const std::vector<std::string> route = {
            "--endpoint", "127.0.0.1:" + std::to_string(daemon.port()), "--key-file",
            (folder / "user.key").string(), "--app-id", "revaduzor", "--user-id", "bench", "--quiet"};
        // argv is a copy, so it can be wrapped in place: {"check", many, "/many"} becomes the
        // tool's path, those three words, then the route options.
        auto toolRun = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), tool);
            argv.insert(argv.end(), route.begin(), route.end());
            return Time(argv);
        };

        const std::string url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/upload/many/";
        std::ofstream up(folder / "curl-up.conf");
        std::ofstream down(folder / "curl-down.conf");
        fs::create_directories(folder / "curl-fetched");
        for (long long i = 0; i < fileCount; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            // Each upload-file is paired with the url that follows it, so curl sends f0.bin to
            // .../upload/many/f0.bin, and so on through one process.
            up << "upload-file = \"" << (folder / "many" / name).string() << "\"\nurl = \"" << url
               << name << "\"\n";
            down << "url = \"" << url << name << "\"\noutput = \""
                 << (folder / "curl-fetched" / name).string() << "\"\n";
        }
        // Closing flushes the buffers; curl would otherwise read configurations with their ends
        // missing.
        up.close();
        down.close();

        // The order matters: each download fetches what the upload before it stored, and
        // TreeBenches needs the tool's /many. These four are single runs, not medians.
        const Timed curlUp = CurlMany(folder / "curl-up.conf");
        const Timed curlDown = CurlMany(folder / "curl-down.conf");
        const Timed put = toolRun({"put", "-r", (folder / "many").string(), "/many", "--jobs", "8"});
        const Timed get =
            toolRun({"get", "-r", "/many", (folder / "fetched").string(), "--jobs", "8"});
        TreeBenches(toolRun, folder, fileCount, generator);
        daemon.Stop();

        if (curlUp.ok && curlDown.ok && put.ok && get.ok) {
            std::printf("%lld files of 4 KiB, --jobs 8:\n", fileCount);
            // With curl at 0.5 s, a put of 1.4 s prints 2.80 and passes; 1.6 s prints 3.20 and
            // MISSED.
            std::printf("  put -r %7.3f s, curl upload   %7.3f s: %.2f x curl (target <= 3)%s\n",
                        put.seconds, curlUp.seconds, put.seconds / curlUp.seconds,
                        put.seconds <= 3 * curlUp.seconds ? "" : "  MISSED");
            std::printf("  get -r %7.3f s, curl download %7.3f s: %.2f x curl (target <= 3)%s\n",
                        get.seconds, curlDown.seconds, get.seconds / curlDown.seconds,
                        get.seconds <= 3 * curlDown.seconds ? "" : "  MISSED");
            // Success means that the transfers worked; a missed target is only printed and does
            // not change the exit code.
            result = 0;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
