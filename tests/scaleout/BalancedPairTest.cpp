// Two daemons on one store behind haproxy (balanced-pair.sh), through the network route's
// exchange: requests are taken in turn, create-only races between the daemons have one
// winner, a daemon killed mid-run leaves the other serving and no file half-written, and a
// request replayed to the other daemon is refused where the nonces are shared (RADOS); with
// the local store each daemon keeps its own.
#include "DaemonFixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace {

using namespace daemontest;
using Clock = std::chrono::steady_clock;

std::string ReadLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::uint16_t PortIn(const std::string& path) {
    return static_cast<std::uint16_t>(std::atoi(ReadLine(path).c_str()));
}

// The store the pair runs on: a pool of the test cluster when the script is told so, else a
// folder both daemons share.
bool OnRados() {
    const char* onRados = std::getenv("REVADUZOR_PAIR_ON_RADOS");
    return onRados != nullptr && std::string(onRados) == "1";
}

std::string PutCreateOnly(const std::string& path, const std::string& content) {
    return Frame("03",
                 Element("DataType", "text/xml") + Element("DiskID", "1") +
                     Element("LastUpdate", "") + Element("Option", "1") +
                     Element("PathName", path) + Element("Tags", ""),
                 content);
}

std::string ListRequest(const std::string& folder) {
    return Frame("01", Element("DataType", "text/xml") + Element("DiskID", "1") +
                           Element("FolderName", folder) + Element("Tags", ""));
}

std::string RenameRequest(const std::string& path, const std::string& newName) {
    return Frame("05", Element("DataType", "text/xml") + Element("DiskID", "1") +
                           Element("PathName", path) + Element("NewName", newName) +
                           Element("Tags", ""));
}

std::string MakeFolderRequest(const std::string& folder, const std::string& sub) {
    return Frame("06", Element("DataType", "text/xml") + Element("DiskID", "1") +
                           Element("FolderName", folder) + Element("SubFolder", sub) +
                           Element("Tags", ""));
}

class BalancedPair : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        std::vector<std::string> command = {BALANCED_PAIR_SCRIPT, "start", base_ + "/pair",
                                            REVADUZOR_DAEMON_PROGRAM, base_ + "/secret", "2",
                                            "--io-timeout-ms", "5000"};
        // On RADOS the script makes the pool and adds its options; a cluster that stops
        // answering is given up on after a few seconds.
        // Each daemon reaches the one folder through a link of its own, which a test can take
        // away to make that daemon unhealthy.
        for (const char* link : {"/root1", "/root2"}) {
            fs::create_directory_symlink(NativePath(base_ + "/root"), NativePath(base_ + link));
        }
        command.insert(command.end(), {"--root", base_ + "/root%N"});
        if (OnRados()) {
            command.insert(command.end(), {"--ceph-timeout-s", "4"});
        }
        started_ = true;  // stopped in any case: a start that failed half-way left some running
        ASSERT_EQ(Run(command), 0) << "the pair did not start";
        balancer_ = PortIn(base_ + "/pair/port");
        daemons_ = {PortIn(base_ + "/pair/daemon1.port"), PortIn(base_ + "/pair/daemon2.port")};
    }
    void TearDown() override {
        if (started_) {
            Run({BALANCED_PAIR_SCRIPT, "stop", base_ + "/pair"});
            if (HasFailure()) {
                for (const char* log : {"daemon1.log", "daemon2.log", "haproxy.log"}) {
                    std::ifstream file(base_ + "/pair/" + log);
                    std::cerr << log << ":\n" << file.rdbuf();
                }
            }
        }
        DaemonTest::TearDown();
    }
    static int Run(const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& word : words) {
            line += "'" + word + "' ";
        }
        return std::system(line.c_str());
    }
    std::uint16_t port() const override { return target_; }

    Outcome To(std::uint16_t port, const std::string& framed) {
        target_ = port;
        return Send(framed);
    }
    std::string StatusVia(std::uint16_t port, const std::string& framed) {
        const Outcome outcome = To(port, framed);
        return outcome.result.ok() ? Split(outcome.body).Status() : "transport: " + outcome.result.detail;
    }
    double Served(int daemon) const {
        const std::string answer = SendRaw(
            PortIn(base_ + "/pair/daemon" + std::to_string(daemon) + ".metrics-port"),
            "GET /metrics HTTP/1.1\r\nHost: m\r\n\r\n");
        double total = 0;
        for (std::size_t at = answer.find("\nrevaduzor_requests_total{action=\"0");
             at != std::string::npos;
             at = answer.find("\nrevaduzor_requests_total{action=\"0", at + 1)) {
            total += std::atof(answer.c_str() + answer.find("} ", at) + 2);
        }
        return total;
    }

    bool started_ = false;
    std::uint16_t balancer_ = 0;
    std::vector<std::uint16_t> daemons_;
    std::atomic<std::uint16_t> target_{0};
};

TEST_F(BalancedPair, RoundTripsListingsAndRenamesGoThroughEitherDaemon) {
    ASSERT_EQ(StatusVia(balancer_, MakeFolderRequest("/", "docs")), "0");
    std::map<std::string, std::string> files;
    for (unsigned i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        files[name] = RandomContent(1000 + 40000 * i, i);
        ASSERT_EQ(StatusVia(balancer_, PutRequest("/docs/" + name, files[name])), "0") << name;
    }
    for (const auto& [name, content] : files) {
        const Outcome got = To(balancer_, GetRequest("/docs/" + name));
        ASSERT_TRUE(got.result.ok()) << got.result.detail;
        EXPECT_TRUE(Split(got.body).payload == content) << name;
    }
    ASSERT_EQ(StatusVia(balancer_, RenameRequest("/docs/f0.bin", "renamed.bin")), "0");
    // Each daemon sees what the other did: the rename, and the name it took.
    for (const std::uint16_t daemon : daemons_) {
        EXPECT_EQ(StatusVia(daemon, GetRequest("/docs/f0.bin")), "1");
        const Outcome got = To(daemon, GetRequest("/docs/renamed.bin"));
        EXPECT_TRUE(Split(got.body).payload == files["f0.bin"]);
        const std::string listing = Split(To(daemon, ListRequest("/docs")).body).payload;
        EXPECT_NE(listing.find("renamed.bin"), std::string::npos) << listing;
        EXPECT_NE(listing.find("f11.bin"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("f0.bin"), std::string::npos) << listing;
    }
    // Taken in turn: both daemons served a share of what went through the balancer.
    EXPECT_GE(Served(1), 8);
    EXPECT_GE(Served(2), 8);
}

TEST_F(BalancedPair, CreateOnlyRacesBetweenTheDaemonsHaveOneWinner) {
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = "race" + std::to_string(round) + ".txt";
        std::string statuses[2];
        std::atomic<int> ready{0};
        std::vector<std::thread> racers;
        for (int side = 0; side < 2; ++side) {
            racers.emplace_back([&, side] {
                const std::string request = PutCreateOnly(path, "written by " + std::to_string(side));
                ++ready;
                while (ready < 2) {
                }
                netproto::ExchangeResult result;
                std::string body;
                result = netproto::Exchange(
                    {"127.0.0.1", daemons_[static_cast<std::size_t>(side)]}, UserKey(), "app", "u1",
                    "DIZederad", "StorageSvc", reinterpret_cast<const unsigned char*>(request.data()),
                    request.size(), netproto::Clock::now() + std::chrono::seconds(20),
                    [&](const unsigned char* bytes, std::size_t length) {
                        body.append(reinterpret_cast<const char*>(bytes), length);
                        return true;
                    },
                    {});
                statuses[side] = result.ok() ? Split(body).Status() : "transport";
            });
        }
        for (std::thread& racer : racers) {
            racer.join();
        }
        const std::multiset<std::string> got = {statuses[0], statuses[1]};
        ASSERT_EQ(got, (std::multiset<std::string>{"0", "2"})) << path;
        const int winner = statuses[0] == "0" ? 0 : 1;
        const Outcome stored = To(balancer_, GetRequest(path));
        EXPECT_EQ(Split(stored.body).payload, "written by " + std::to_string(winner)) << path;
    }
}

// One client holding many idle connections through the balancer is limited there, and the
// daemons, told who each client is, count it apart from the others: another client is still
// served, and both daemons stay in.
TEST_F(BalancedPair, OneGreedyClientStarvesNoOtherThroughTheBalancer) {
    std::vector<std::unique_ptr<RawConnection>> greedy;
    for (int i = 0; i < 140; ++i) {
        try {
            greedy.push_back(std::make_unique<RawConnection>(balancer_, "127.0.0.3"));
        } catch (const boost::system::system_error&) {
            // Past its share the balancer resets the greedy client's connections, at times
            // before the connect returns.
        }
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(StatusVia(balancer_, ListRequest("/")), "0") << i;
    }
    greedy.clear();
    for (int daemon : {1, 2}) {
        EXPECT_GT(Served(daemon), 0) << "daemon " << daemon << " was left out";
    }
}

TEST_F(BalancedPair, AKilledDaemonLeavesTheOtherServingAndNoFileHalfWritten) {
    if (!DaemonProcess::ControlsProcess()) {
        GTEST_SKIP() << "this platform can't end the daemon";
    }
    // Each file's versions are known by their seed, so a fetch tells a whole version from a mix.
    constexpr int kWriters = 4;
    constexpr std::size_t kBytes = 512 * 1024;
    auto content = [](int writer, int version) {
        return RandomContent(kBytes + static_cast<std::size_t>(version),
                             static_cast<unsigned>(writer * 100000 + version));
    };
    std::atomic<bool> killed{false};
    std::atomic<bool> done{false};
    Clock::time_point killedAt;
    std::mutex mutex;
    std::vector<std::string> lateFailures;  // guarded by mutex
    std::vector<int> versions(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int version = 1; !done; ++version) {
                const auto started = Clock::now();
                const bool afterKill = killed;
                const std::string framed = PutRequest("w" + std::to_string(w) + ".bin", content(w, version));
                netproto::ExchangeResult result;
                std::string body;
                result = netproto::Exchange(
                    {"127.0.0.1", balancer_}, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
                    reinterpret_cast<const unsigned char*>(framed.data()), framed.size(),
                    netproto::Clock::now() + std::chrono::seconds(20),
                    [&](const unsigned char* bytes, std::size_t length) {
                        body.append(reinterpret_cast<const char*>(bytes), length);
                        return true;
                    },
                    {});
                versions[static_cast<std::size_t>(w)] = version;
                // What was sent after the kill had to go to the daemon still running.
                if (afterKill && started > killedAt + std::chrono::milliseconds(200) &&
                    (!result.ok() || Split(body).Status() != "0")) {
                    std::lock_guard<std::mutex> lock(mutex);
                    lateFailures.push_back(result.ok() ? Split(body).document : result.detail);
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    killedAt = Clock::now();
    killed = true;
    ASSERT_EQ(Run({BALANCED_PAIR_SCRIPT, "kill", base_ + "/pair", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    done = true;
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(lateFailures.empty()) << lateFailures.size() << " failed, the first: " << lateFailures[0];
    // Every file is one whole version, and the listing names nothing but the files.
    for (int w = 0; w < kWriters; ++w) {
        const Outcome got = To(balancer_, GetRequest("w" + std::to_string(w) + ".bin"));
        ASSERT_TRUE(got.result.ok()) << got.result.detail;
        const std::string payload = Split(got.body).payload;
        ASSERT_GE(payload.size(), kBytes);
        const int version = static_cast<int>(payload.size() - kBytes);
        EXPECT_GE(version, 1);
        EXPECT_LE(version, versions[static_cast<std::size_t>(w)]);
        EXPECT_TRUE(payload == content(w, version)) << "w" << w << " holds a mix";
    }
    const std::string listing = Split(To(balancer_, ListRequest("/")).body).payload;
    std::size_t entries = 0;
    for (std::size_t at = listing.find("<FileName"); at != std::string::npos;
         at = listing.find("<FileName", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(kWriters)) << listing;
    EXPECT_EQ(listing.find("<FolderName"), std::string::npos) << listing;
}

// A daemon whose port is open but whose backend is out of reach is taken out by its health,
// and taken back once it is healthy again.
TEST_F(BalancedPair, AnUnhealthyDaemonIsTakenOutByTheBalancer) {
    if (OnRados()) {
        GTEST_SKIP() << "both daemons share the one cluster's health";
    }
    const auto health = [&](std::uint16_t port) {
        return StatusOf(SendRaw(port, "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n"));
    };
    fs::remove(NativePath(base_ + "/root1"));
    ASSERT_EQ(health(daemons_[0]), 503);
    // Checked every 500 ms, out after two failures.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double servedBefore = Served(1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(StatusVia(balancer_, PutRequest("f" + std::to_string(i), "x")), "0") << i;
    }
    EXPECT_EQ(Served(1), servedBefore) << "a request went to the unhealthy daemon";

    fs::create_directory_symlink(NativePath(base_ + "/root"), NativePath(base_ + "/root1"));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Served(1) == servedBefore && Clock::now() < until) {
        EXPECT_EQ(StatusVia(balancer_, GetRequest("f0")), "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(Served(1), servedBefore) << "the daemon was not taken back";
}

TEST_F(BalancedPair, ARequestReplayedToTheOtherDaemonIsRefusedWhereNoncesAreShared) {
    ASSERT_EQ(StatusVia(balancer_, PutRequest("seen.txt", "once")), "0");
    RawRequest request;
    request.body = GetRequest("seen.txt");
    EXPECT_EQ(StatusOf(SendRaw(daemons_[0], request.Text())), 200);
    EXPECT_EQ(StatusOf(SendRaw(daemons_[0], request.Text())), 401);
    // The local store's nonces are each daemon's own (see the README).
    EXPECT_EQ(StatusOf(SendRaw(daemons_[1], request.Text())), OnRados() ? 401 : 200);
    EXPECT_EQ(StatusOf(SendRaw(balancer_, request.Text())), 401);
}

// What the daemon program prints when run on the pair's store with `arguments` (user-key,
// revoke); empty when it failed.
std::string OnThePairsStore(const std::string& base, std::vector<std::string> arguments) {
    if (OnRados()) {
        for (const char* name : {"REVADUZOR_CEPH_CONF", "REVADUZOR_CEPH_KEYRING", "REVADUZOR_CEPH_USER"}) {
            if (std::getenv(name) == nullptr) return "";
        }
        arguments.insert(arguments.end(),
                         {"--backend", "rados", "--ceph-conf", std::getenv("REVADUZOR_CEPH_CONF"),
                          "--ceph-keyring", std::getenv("REVADUZOR_CEPH_KEYRING"), "--ceph-user",
                          std::getenv("REVADUZOR_CEPH_USER"), "--pool", ReadLine(base + "/pair/pool")});
    } else {
        arguments.insert(arguments.end(), {"--root", base + "/root"});
    }
    std::string command = "'" REVADUZOR_DAEMON_PROGRAM "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char piece[256];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) out += piece;
    return ::pclose(pipe) == 0 ? out : "";
}

netproto::Secret KeyOfHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    if (!netproto::FromHex(hex.substr(0, hex.find('\n')), bytes)) return netproto::Secret{};
    return netproto::Secret{std::string(bytes.begin(), bytes.end())};
}

// A revoke on the store reaches both daemons behind the balancer within the stated time (a
// second for a folder, two for a pool; five allowed here): each daemon, and every request
// through the balancer, refuses the user's old key; another user is served throughout.
TEST_F(BalancedPair, ARevokedKeyIsRefusedByBothDaemonsAndNoOneElsesIs) {
    const auto issued = [&](const std::string& user) {
        return KeyOfHex(OnThePairsStore(base_, {"user-key", "--secret-file", base_ + "/secret",
                                                "--app-id", "app", "--user-id", user}));
    };
    const netproto::Secret alice = issued("u1");
    const netproto::Secret bob = issued("u2");
    ASSERT_EQ(alice.bytes().size(), 32u);
    const auto with = [&](std::uint16_t via, const netproto::Secret& key, const std::string& user) {
        target_ = via;
        return Send(GetRequest("absent", "app", user), {}, std::chrono::seconds(20), key, {}, "app",
                    user)
            .result.error;
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(with(balancer_, alice, "u1"), netproto::ExchangeError::None);
        ASSERT_EQ(with(balancer_, bob, "u2"), netproto::ExchangeError::None);
    }

    ASSERT_NE(OnThePairsStore(base_, {"revoke", "--app-id", "app", "--user-id", "u1"}), "");
    const auto revokedBy = Clock::now() + std::chrono::seconds(5);
    for (const std::uint16_t daemon : daemons_) {
        netproto::ExchangeError got = with(daemon, alice, "u1");
        while (got == netproto::ExchangeError::None && Clock::now() < revokedBy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            got = with(daemon, alice, "u1");
        }
        EXPECT_EQ(got, netproto::ExchangeError::AuthenticationRefused) << "daemon on port " << daemon;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(with(balancer_, alice, "u1"), netproto::ExchangeError::AuthenticationRefused);
        EXPECT_EQ(with(balancer_, bob, "u2"), netproto::ExchangeError::None);
    }
}

}  // namespace

namespace {

// With the OSD of a cluster of their own stopped (REVADUZOR_SCALEOUT_FAULTS=1): the daemons say
// they are unhealthy, refuse requests they can't record the nonce of, count it, and serve again
// once the OSD is back.
class BalancedPairOnAStoppedCluster : public BalancedPair {
protected:
    void SetUp() override {
        const char* faults = std::getenv("REVADUZOR_SCALEOUT_FAULTS");
        if (faults == nullptr || std::string(faults) != "1" || !OnRados()) {
            GTEST_SKIP() << "only on a cluster of its own (REVADUZOR_SCALEOUT_FAULTS=1)";
        }
        BalancedPair::SetUp();
    }
    void TearDown() override {
        if (paused_) {
            Osd("resume-osd");
        }
        BalancedPair::TearDown();
    }
    void Osd(const char* action) {
        ASSERT_EQ(Run({REVADUZOR_CEPH_SCRIPT, action, std::getenv("REVADUZOR_CEPH_DIR")}), 0);
        paused_ = std::string(action) == "pause-osd";
    }
    int Health(std::uint16_t daemon) {
        return StatusOf(SendRaw(daemon, "GET /healthz HTTP/1.1\r\nHost: d\r\n\r\n"));
    }
    double Refusals(int daemon) {
        const std::string answer = SendRaw(
            PortIn(base_ + "/pair/daemon" + std::to_string(daemon) + ".metrics-port"),
            "GET /metrics HTTP/1.1\r\nHost: m\r\n\r\n");
        const std::string series = "\nrevaduzor_auth_refusals_total{reason=\"nonce-store-unavailable\"} ";
        const auto at = answer.find(series);
        return at == std::string::npos ? 0 : std::atof(answer.c_str() + at + series.size());
    }

    bool paused_ = false;
};

TEST_F(BalancedPairOnAStoppedCluster, DaemonsAreUnhealthyAndRefuseUntilTheOsdIsBack) {
    ASSERT_EQ(StatusVia(balancer_, PutRequest("before.txt", "kept")), "0");
    ASSERT_NO_FATAL_FAILURE(Osd("pause-osd"));
    // Health goes by the last few seconds' answers, which the only OSD no longer gives.
    for (const std::uint16_t daemon : daemons_) {
        int health = 0;
        for (int attempt = 0; attempt < 200 && (health = Health(daemon)) != 503; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(health, 503);
    }
    RawRequest request;
    request.body = GetRequest("before.txt");
    const auto sent = Clock::now();
    EXPECT_EQ(StatusOf(SendRaw(daemons_[0], request.Text())), 503);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(15));
    EXPECT_EQ(Refusals(1), 1);
    ASSERT_NO_FATAL_FAILURE(Osd("resume-osd"));
    // Back within a few health checks, the balancer's too; the stored file is as it was.
    int health = 0;
    for (int attempt = 0; attempt < 100 && (health = Health(balancer_)) != 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(health, 200);
    const Outcome got = To(balancer_, GetRequest("before.txt"));
    ASSERT_TRUE(got.result.ok()) << got.result.detail;
    EXPECT_EQ(Split(got.body).payload, "kept");
}

}  // namespace
