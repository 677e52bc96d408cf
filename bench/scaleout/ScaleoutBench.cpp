// Aggregate throughput of 16 concurrent clients through one, two and four daemons behind
// haproxy, each client storing and fetching 1 MiB files in turn for a fixed time, and the
// ratios against one daemon. On one machine the daemons, the balancer, the clients and the
// store share the cores, so the figure shows whether the daemons are the bottleneck, not how
// far a cluster scales.
//
//   scaleout_bench [seconds per case (5)]
// The store is a folder the daemons share, or the test cluster's pool when REVADUZOR_CEPH_CONF,
// REVADUZOR_CEPH_KEYRING, REVADUZOR_CEPH_USER and REVADUZOR_CEPH_POOL name one.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "netproto/Crypto.h"
#include "netproto/Exchange.h"
#include "netproto/Protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 16;
constexpr std::size_t kFileBytes = 1 << 20;
// Goes into the secret file the daemons are started with and into each client's key derivation;
// the two sides must agree on it.
const char kMaster[] = "the scale-out benchmark's master key";

// The text goes in as it is, without escaping, so it must hold no markup characters such as < or
// &.
std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

// One request as sent: the document's length in four bytes, the document, then the raw payload.
// The length covers the document alone, which is how the end of the XML and the start of the
// payload can be told apart.
std::string Framed(const std::string& act, const std::string& elements, const std::string& payload) {
    const std::string document = "<?xml version='1.0' encoding='UTF-8'?><Request>" +
                                 Element("APPID", "bench") + Element("UID", "u") +
                                 Element("Act", act) + Element("DataType", "text/xml") +
                                 Element("DiskID", "1") + elements + "</Request>";
    std::string framed;
    const auto length = static_cast<std::uint32_t>(document.size());
    // Lowest byte first, whatever the machine's own order: a document of 300 bytes (0x012c) gives
    // 2c 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        framed += static_cast<char>((length >> shift) & 0xff);
    }
    return framed + document + payload;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// Shared by all the client threads of one case, hence the atomics; each case starts with a fresh
// one.
struct Tally {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> failures{0};
};

// One client: puts and gets of its own file until the time is up.
void Client(std::uint16_t port, int id, Clock::time_point until, Tally& tally) {
    // The application and user here are the same as APPID and UID in the document and as those
    // given to Exchange below.
    const netproto::Secret key = netproto::DeriveUserKey(netproto::Secret{kMaster}, "bench", "u");
    std::string content(kFileBytes, '\0');
    // Seeded with the client's number, so the clients store different contents and each run
    // repeats them.
    std::mt19937 random(static_cast<unsigned>(id));
    for (char& c : content) {
        c = static_cast<char>(random());
    }
    const std::string path = "/c" + std::to_string(id) + ".bin";
    const std::string put = Framed("03", Element("LastUpdate", "") + Element("Option", "0") +
                                             Element("PathName", path) + Element("Tags", ""),
                                   content);
    const std::string get = Framed("02", Element("PathName", path) + Element("Tags", ""), "");
    // Begins with a put so that the first get has a file to fetch. The time is checked only
    // between requests, so the last request may end after it.
    for (bool storing = true; Clock::now() < until; storing = !storing) {
        const std::string& request = storing ? put : get;
        std::uint64_t received = 0;
        const netproto::ExchangeResult result = netproto::Exchange(
            {"127.0.0.1", port}, key, "bench", "u", "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(request.data()), request.size(),
            Clock::now() + std::chrono::seconds(60),
            [&](const unsigned char*, std::size_t length) {
                received += length;
                return true;
            },
            {});
        // A failed request adds no bytes, and the loop still switches between put and get.
        if (!result.ok()) {
            ++tally.failures;
            continue;
        }
        // A put counts only the file's 1 MiB, not the document before it; a get counts all the
        // bytes handed to the callback.
        tally.bytes += storing ? kFileBytes : received;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const fs::path work = fs::temp_directory_path() / ("revaduzor-scaleout-" + std::to_string(::getpid()));
    fs::create_directories(work / "root");
    std::ofstream(work / "secret") << kMaster << "\n";
    std::string store = "--root '" + (work / "root").string() + "'";
    if (const char* conf = std::getenv("REVADUZOR_CEPH_CONF")) {
        store += std::string(" --backend rados --ceph-conf '") + conf + "' --ceph-keyring '" +
                 std::getenv("REVADUZOR_CEPH_KEYRING") + "' --ceph-user '" +
                 std::getenv("REVADUZOR_CEPH_USER") + "' --pool '" + std::getenv("REVADUZOR_CEPH_POOL") + "'";
    }
    std::printf("%d clients, 1 MiB puts and gets in turn, %d s per case, store: %s\n", kClients,
                seconds, std::getenv("REVADUZOR_CEPH_CONF") ? "RADOS" : "one folder");
    double single = 0;
    // One daemon has to come first: its rate is the base of the ratios for two and four.
    for (const int daemons : {1, 2, 4}) {
        const fs::path pair = work / ("pair" + std::to_string(daemons));
        // The paths are in single quotes for the shell that std::system starts; store brings its
        // own quotes.
        if (Run(std::string("'") + BALANCED_PAIR_SCRIPT + "' start '" + pair.string() + "' '" +
                REVADUZOR_DAEMON_PROGRAM + "' '" + (work / "secret").string() + "' " +
                std::to_string(daemons) + " " + store) != 0) {
            std::fprintf(stderr, "the daemons did not start\n");
            return 1;
        }
        std::uint16_t port = 0;
        // Read only after the start command has succeeded; the clients of this case all connect to
        // this port.
        std::ifstream(pair / "port") >> port;
        Tally tally;
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds(seconds);
        std::vector<std::thread> clients;
        for (int id = 0; id < kClients; ++id) {
            clients.emplace_back(Client, port, id, until, std::ref(tally));
        }
        for (std::thread& client : clients) {
            client.join();
        }
        // Taken after the last join, not assumed to be the set time: if the last requests of a 5 s
        // case end at 5.4 s, their bytes are divided by 5.4.
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        Run(std::string("'") + BALANCED_PAIR_SCRIPT + "' stop '" + pair.string() + "'");
        // In MiB per second: 5,242,880,000 bytes in 5 s are 5,000 MiB, so 1,000 MiB/s.
        const double rate = static_cast<double>(tally.bytes) / took / (1 << 20);
        if (daemons == 1) {
            single = rate;
        }
        std::printf("%d daemon%s: %8.1f MiB/s   ratio to one: %.2f   failed requests: %llu\n",
                    daemons, daemons == 1 ? " " : "s", rate, single > 0 ? rate / single : 0.0,
                    static_cast<unsigned long long>(tally.failures.load()));
    }
    std::error_code ignored;
    // With an error code given, a folder that can't be removed does not throw and end the
    // benchmark as failed.
    fs::remove_all(work, ignored);
    return 0;
}
