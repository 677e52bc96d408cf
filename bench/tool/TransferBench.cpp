// One large file through the revaduzor tool, each case in turn with an honest baseline, on
// tmpfs and on the file system of the build (ext4 here), printed side by side:
//   put through the daemon       vs curl PUT to nginx, nginx's files on the same file system;
//   get through the daemon       vs curl GET to a new file;
//   embedded put                 vs cp to a new name + fsync, and cp --reflink=never + fsync;
//   embedded get                 vs cp to a new name, and cp --reflink=never.
// The daemon's store, nginx's files, the tool's temporary files ($TMPDIR) and the files copied
// all live on the file system measured. Run it under fragment_memory --both to have every case
// on fresh and on fragmented memory (bench/README.md). REVADUZOR_TOOLBENCH_MIB sets the size
// (256), REVADUZOR_TOOLBENCH_DISK the folder on disk (beside the build's bin folder).
#include <unistd.h>

#include <algorithm>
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
#include "Nginx.h"
#include "Process.h"
#include "Turns.h"

namespace {

namespace fs = std::filesystem;
using toolbench::Timed;

// Runs for each side of a pair; the footer of the table prints the same number.
constexpr int kTurns = 5;

// One row of the table. target is the highest accepted ratio of the tool's time to the baseline's.
struct Case {
    const char* name;
    const char* baseline;
    double target;
};
// The order is a contract: Measure pushes its results in this order, PrintSideBySide matches them
// by index, and PrintPeaks names rows by number. A case added or moved here has to change in all
// of them.
const Case kCases[] = {
    {"put via daemon", "curl PUT to nginx", 1.2},
    {"get via daemon", "curl GET", 1.1},
    {"embedded put", "cp + fsync", 1.3},
    {"embedded put", "cp --reflink=never + fsync", 1.3},
    {"embedded get", "cp", 1.3},
    {"embedded get", "cp --reflink=never", 1.3},
};
constexpr std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];

// One case on one file system. ok holds only when both sides succeeded, and the times are compared
// only then.
struct Result {
    bool ok = false;
    Timed ours;
    Timed baseline;
};

// The generator is seeded afresh on each call, so the file has the same bytes on both file systems
// and in every run of the benchmark.
void WriteRandomFile(const fs::path& path, long long bytes) {
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (long long written = 0; written < bytes;) {
        for (auto& word : block) {
            word = generator();
        }
        // A block holds 2^17 words of 8 bytes, 1 MiB, so the default file of 256 MiB takes 256
        // passes. The minimum keeps the last write from going beyond the requested size.
        const long long n =
            std::min<long long>(bytes - written, static_cast<long long>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}

// For paths put into an sh -c command: within single quotes the shell neither splits at spaces nor
// expands $ or *.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The servers and files of one file system.
class Place {
public:
    explicit Place(const fs::path& folder) : folder_(folder) {}
    // Both servers go before the folder they work in. nginx_ needs the explicit reset, since
    // members are destroyed only after this body, when the files would already be gone. It does
    // nothing when Start failed before creating nginx, and the error_code keeps a failed removal
    // from throwing out of the destructor.
    ~Place() {
        daemon_.Stop();
        nginx_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Has to return true before Measure is called: it creates the source file, both servers and
    // the user key that the cases rely on.
    bool Start(long long bytes);
    std::vector<Result> Measure();

private:
    Timed Tool(std::vector<std::string> argv, bool embedded);
    Result Pair(const std::function<Timed()>& ours, const std::function<Timed()>& baseline);

    fs::path folder_;
    fs::path big_;
    // The one destination of every get, curl download and cp, which is why Pair has to clear it.
    fs::path back_;
    std::string tool_;
    std::string nginxUrl_;
    daemontest::DaemonProcess daemon_;
    // A pointer because Background starts its program when constructed, and the port and
    // configuration exist only midway through Start.
    std::unique_ptr<netbench::Background> nginx_;
};

bool Place::Start(long long bytes) {
    // The tool is taken from the folder of this executable, not from PATH.
    tool_ = (fs::read_symlink("/proc/self/exe").parent_path() / "revaduzor").string();
    fs::create_directories(folder_ / "www/upload");
    fs::create_directories(folder_ / "root");
    fs::create_directories(folder_ / "tmp");
    big_ = folder_ / "big.bin";
    back_ = folder_ / "big-back.bin";
    WriteRandomFile(big_, bytes);
    std::ofstream(folder_ / "master-key") << "a master key for the benchmark only\n";
    std::string error;
    if (!daemon_.Start(REVADUZOR_DAEMON_PROGRAM,
                       {"--root", (folder_ / "root").string(), "--secret-file",
                        (folder_ / "master-key").string()},
                       (folder_ / "port").string(), error)) {
        std::fprintf(stderr, "daemon: %s\n", error.c_str());
        return false;
    }
    // Must use the daemon's own master key file and the same app and user ids that Tool passes;
    // the printed key is saved for --key-file.
    const netbench::Finished key = netbench::Run(
        {REVADUZOR_DAEMON_PROGRAM, "user-key", "--secret-file", (folder_ / "master-key").string(),
         "--app-id", "revaduzor", "--user-id", "bench"});
    std::ofstream(folder_ / "user.key") << key.output;
    const unsigned port = netbench::FreePort();
    std::ofstream(folder_ / "nginx.conf") << netbench::NginxConfig(folder_.string(), port);
    // The vector is spelled out because make_unique cannot deduce a type from a braced list.
    nginx_ = std::make_unique<netbench::Background>(std::vector<std::string>{
        "nginx", "-e", (folder_ / "nginx-error.log").string(), "-p", folder_.string(), "-c",
        (folder_ / "nginx.conf").string()});
    nginxUrl_ = "http://127.0.0.1:" + std::to_string(port) + "/upload/big.bin";
    // Checked from cheap to slow: the wait of up to ten seconds for the port happens only when the
    // key was made and nginx has a process.
    return key.exitCode == 0 && nginx_->started() && netbench::WaitForListener(port);
}

Timed Place::Tool(std::vector<std::string> argv, bool embedded) {
    argv.insert(argv.begin(), tool_);
    std::vector<std::string> route = {"--app-id", "revaduzor", "--user-id", "bench", "--quiet"};
    // The embedded route names a store of its own under the same folder and needs no endpoint or
    // key, so its /big.bin is kept apart from the one in the daemon's root.
    if (embedded) {
        route.insert(route.end(), {"--route", "inprocess", "--store", (folder_ / "embedded").string()});
    } else {
        route.insert(route.end(), {"--endpoint", "127.0.0.1:" + std::to_string(daemon_.port()),
                                   "--key-file", (folder_ / "user.key").string()});
    }
    argv.insert(argv.end(), route.begin(), route.end());
    // Set on every call because the environment is shared by the whole process while places come
    // and go: the second place would otherwise inherit the first one's tmp folder, already
    // deleted.
    setenv("TMPDIR", (folder_ / "tmp").string().c_str(), 1);
    return toolbench::Time(argv);
}

// Every run writes a file that did not exist: the last run's copy is removed first.
Result Place::Pair(const std::function<Timed()>& ours, const std::function<Timed()>& baseline) {
    Result result;
    // The put cases leave no copy at back_; removing a file that is not there is no error, so the
    // same callback serves them too.
    auto [a, b] = toolbench::MediansInTurn(kTurns, ours, baseline, [this] {
        std::error_code ignored;
        fs::remove(back_, ignored);
    });
    result.ours = a;
    result.baseline = b;
    result.ok = a.ok && b.ok;
    return result;
}

// The pairs run in the order of kCases, and the order carries data: the daemon's get reads what
// its put stored, curl's GET reads what curl's PUT left in nginx, and the embedded gets read the
// embedded store. The tool's embedded commands are timed anew for each of their two baselines.
std::vector<Result> Place::Measure() {
    auto shell = [](const std::string& command) { return toolbench::Time({"sh", "-c", command}); };
    const std::string cp = "cp " + Quoted(big_) + " " + Quoted(back_);
    // Plain cp may share the blocks of the source on file systems that support it; --reflink=never
    // forces the data to be copied.
    const std::string cpNever = "cp --reflink=never " + Quoted(big_) + " " + Quoted(back_);
    // Given a file, sync flushes that file rather than the whole system. It is added only to the
    // baselines of the puts, and && makes a failed cp fail the command.
    const std::string sync = " && sync " + Quoted(back_);
    auto put = [&] { return Tool({"put", big_.string(), "/big.bin"}, false); };
    auto get = [&] { return Tool({"get", "/big.bin", back_.string()}, false); };
    auto embeddedPut = [&] { return Tool({"put", big_.string(), "/big.bin"}, true); };
    auto embeddedGet = [&] { return Tool({"get", "/big.bin", back_.string()}, true); };
    std::vector<Result> results;
    // -T uploads the file with PUT; the body of the response is thrown away so that it does not
    // land in the output.
    results.push_back(Pair(put, [&] {
        return toolbench::Time({"curl", "-sS", "--fail", "-o", "/dev/null", "-T", big_.string(),
                                nginxUrl_});
    }));
    results.push_back(Pair(get, [&] {
        return toolbench::Time({"curl", "-sS", "--fail", "-o", back_.string(), nginxUrl_});
    }));
    results.push_back(Pair(embeddedPut, [&] { return shell(cp + sync); }));
    results.push_back(Pair(embeddedPut, [&] { return shell(cpNever + sync); }));
    results.push_back(Pair(embeddedGet, [&] { return shell(cp); }));
    results.push_back(Pair(embeddedGet, [&] { return shell(cpNever); }));
    return results;
}

// names and columns run in parallel, one entry per file system, and each column must hold
// kCaseCount results.
void PrintSideBySide(const std::vector<std::string>& names,
                     const std::vector<std::vector<Result>>& columns) {
    std::printf("%-16s %-28s", "case", "baseline");
    for (const std::string& name : names) {
        std::printf(" | %-32s", name.c_str());
    }
    std::printf("\n");
    for (std::size_t row = 0; row < kCaseCount; ++row) {
        const Case& c = kCases[row];
        std::printf("%-16s %-28s", c.name, c.baseline);
        for (const auto& column : columns) {
            const Result& r = column[row];
            // A failed pair has no meaningful times, so it is caught before the division.
            if (!r.ok) {
                std::printf(" | %-32s", "failed");
                continue;
            }
            // The unrounded ratio is compared: 1.204 against 1.2 prints as 1.20 and still gets the
            // mark.
            const double ratio = r.ours.seconds / r.baseline.seconds;
            std::printf(" | %6.3f / %6.3f s = %4.2f (<= %.1f)%s", r.ours.seconds,
                        r.baseline.seconds, ratio, c.target, ratio <= c.target ? "  " : " !");
        }
        std::printf("\n");
    }
    std::printf("(medians of %d runs in turn; ! marks a missed target)\n", kTurns);
}

void PrintPeaks(const std::vector<std::vector<Result>>& columns, long long bytes) {
    std::printf("the tool's peak memory, as multiples of the file:\n");
    // Rows are indexes into kCases. 3 and 5 are left out because they run the same tool commands
    // as 2 and 4 and differ only in the baseline, whose memory is not shown.
    const struct {
        std::size_t row;
        double target;
    } peaks[] = {{0, 2.2}, {1, 1.1}, {2, 2.2}, {4, 1.1}};
    for (const auto& peak : peaks) {
        std::printf("%-16s %-28s", kCases[peak.row].name, "");
        for (const auto& column : columns) {
            // For a file of 256 MiB, a peak of 512 MiB gives 2.00 and meets 2.2, while 600 MiB
            // gives 2.34 and is marked.
            const double ratio = column[peak.row].ours.peakBytes / static_cast<double>(bytes);
            std::printf(" | %4.2f (<= %.1f)%s%17s", ratio, peak.target,
                        ratio <= peak.target ? "  " : " !", "");
        }
        std::printf("\n");
    }
}

fs::path DiskFolder() {
    const char* chosen = std::getenv("REVADUZOR_TOOLBENCH_DISK");
    if (chosen && *chosen) {
        return chosen;
    }
    // Two steps up from the executable and then down: build/bin/transfer_bench gives
    // build/bench-files. An empty variable counts as unset and ends here too.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-files";
}

}  // namespace

int main() {
    const char* mib = std::getenv("REVADUZOR_TOOLBENCH_MIB");
    // MiB to bytes: the default of 256 becomes 268,435,456.
    const long long bytes = (mib && *mib ? std::atoll(mib) : 256) << 20;
    const std::string run = "revaduzor-transfer-" + std::to_string(getpid());
    // Set before the first Place starts anything, so it is in place for the servers as well as for
    // the tool.
    setenv("WYCMDSVC_SETTINGS", "", 1);
    std::vector<std::string> names;
    std::vector<std::vector<Result>> columns;
    const std::vector<std::pair<std::string, fs::path>> places = {
        {"tmpfs (/dev/shm)", "/dev/shm"}, {"disk (" + DiskFolder().string() + ")", DiskFolder()}};
    for (const auto& [name, folder] : places) {
        // Place lives for one pass of the loop, so its servers are stopped and its files removed
        // before the next file system is measured. The early return below cleans up the same way.
        Place place(folder / run);
        if (!place.Start(bytes)) {
            std::fprintf(stderr, "%s: the daemon or nginx did not start\n", name.c_str());
            return 1;
        }
        // Added only once the place has started and together with its column, which keeps the two
        // vectors in step.
        names.push_back(name);
        columns.push_back(place.Measure());
    }
    // Printed after both file systems are done, so a place that cannot start ends the run without
    // any table.
    std::printf("one file of %lld MiB:\n", bytes >> 20);
    PrintSideBySide(names, columns);
    PrintPeaks(columns, bytes);
    return 0;
}
