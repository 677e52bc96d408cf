// Many host threads and sinks at once through the working command service, in rounds: each
// round a fresh service, steady sinks advised throughout, churned sinks advised and unadvised
// by a host thread and by sinks, host threads storing, fetching, listing, renaming and deleting
// files of their own and cancelling at random, sinks that block, throw, request and cancel.
// A round ends in one of three ways: every result delivered and then Fini; Fini from outside
// while replies arrive; Fini from inside a sink. Every contract is checked for every id and
// sink: a request not cancelled reaches each steady sink exactly once with a whole result (a
// fetch returns the bytes stored), nothing is heard twice, after its Cancel returned, by a sink
// after its Unadvise returned, or after Fini returned. Bounded by a time budget and a number of
// requests; the seed is printed (see StressOptions.h to repeat a run or leave scenarios out).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "CountingCommandService.h"
#include "NetworkDaemon.h"
#include "WYCmdSvcLocal.h"
#include "StressOptions.h"
#include "StressRound.h"

namespace librarytest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kApp = "revaduzor-stress";
constexpr int kDisk = StressRound::kDisk;
constexpr int kHostThreads = 4;
constexpr int kRequestsPerThread = 120;
constexpr std::size_t kSteadySinks = 4;
constexpr std::size_t kChurnedSinks = 6;  // half by a host thread, half by sinks
constexpr int kFollowUpsPerRound = 60;
constexpr int kLargePutsPerRound = 2;
// Waiting for a result that a working library delivers at once; it only bounds a fault.
constexpr milliseconds kPatience{15000};
// A round that makes no progress for this long is reported and the program ends.
constexpr std::chrono::seconds kHang{90};

enum class Ending { Drained, FiniFromOutside, FiniFromSink };

std::string RandomBytes(std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Ends the program, naming the seed, round and step, when a round stops making progress: a
// deadlock fails the run with what is needed to repeat it instead of hanging it.
class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Step(const std::string& step) {
        std::lock_guard<std::mutex> hold(mutex_);
        step_ = step;
        ++serial_;
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!done_) {
            const long serial = serial_;
            if (!changed_.wait_for(hold, kHang, [&] { return done_ || serial_ != serial; })) {
                std::fprintf(stderr, "stress: no progress for %lld s in %s (seed %llu)\n",
                             static_cast<long long>(kHang.count()), step_.c_str(),
                             static_cast<unsigned long long>(StressOptions::Get().seed()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_ = "start";
    long serial_ = 0;
    bool done_ = false;
    std::thread thread_;
};

// Hands every in-process request on to the embedded store. Put back, it returns once none still
// runs: a stopped request may go on working in the store after Fini, and the process must not
// end under it.
class PassThroughStore final : public WYCmdSvr::LocalService {
public:
    PassThroughStore() { store_ = WYCmdSvr::wyCmdSvcRegisterLocalService(kTarget, kService, this); }
    ~PassThroughStore() { WYCmdSvr::wyCmdSvcRegisterLocalService(kTarget, kService, store_); }
    PassThroughStore(const PassThroughStore&) = delete;
    PassThroughStore& operator=(const PassThroughStore&) = delete;

    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        store_->Handle(userId, request, length, reply);
    }

private:
    static constexpr const char* kTarget = "DIZederad";
    static constexpr const char* kService = "StorageSvc";
    WYCmdSvr::LocalService* store_ = nullptr;
};

class Stress : public ::testing::Test {
protected:
    void SetUp() override {
        const StressOptions& options = StressOptions::Get();
        std::printf("stress seed %llu (REVADUZOR_STRESS_SEED repeats it), %lld ms, at most %d "
                    "requests, scenarios left out: %s\n",
                    static_cast<unsigned long long>(options.seed()),
                    static_cast<long long>(options.budget().count()), options.maxRequests(),
                    options.SkippedNames().c_str());
        std::fflush(stdout);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        user_ = std::string("stress-") + info->name();
        UseKeyOf(kApp, user_);  // over the network, the key of this user only
        const char* store = std::getenv("WYCMDSVC_STORE");
        ASSERT_NE(store, nullptr) << "WYCMDSVC_STORE names no store folder";
        std::error_code ignored;
        fs::remove_all(fs::u8path(store) / kApp / user_, ignored);
        commandService_ = std::make_unique<CountingCommandService>();
        store_ = std::make_unique<PassThroughStore>();
        for (std::size_t i = 0; i < kSteadySinks + kChurnedSinks + 1; ++i) {
            sinks_.push_back(std::make_unique<StressSink>(static_cast<int>(i), findings_));
        }
    }
    void TearDown() override {
        reVaduzor::reVaduzorSvcFini();
        store_.reset();
        commandService_.reset();
    }

    // Rounds until the budget or the request count is spent; at least two.
    void Run(Ending ending) {
        const StressOptions& options = StressOptions::Get();
        const auto end = Clock::now() + options.budget();
        requestsLeft_ = options.maxRequests();
        int round = 0;
        while (round < 2 || (Clock::now() < end && requestsLeft_.load() > 0)) {
            RunRound(round++, ending);
            if (HasFatalFailure()) {
                break;
            }
        }
        std::printf("stress: %d rounds, %d requests from host threads\n", round,
                    options.maxRequests() - std::max(0, requestsLeft_.load()));
        findings_.Report("seed " + std::to_string(options.seed()));
    }

private:
    struct File {
        std::string path;
        std::shared_ptr<const std::string> bytes;
        bool fetched = false;  // a fetch was sent: deleting or renaming it would race that
    };

    void RunRound(int number, Ending ending);
    void Prepare(StressRound& round, int threads);
    void Host(StressRound& round, int thread, std::uint64_t seed, bool mayBeRefused);
    void ChurnFromHost(StressRound& round, std::uint64_t seed, const std::atomic<bool>& stop);
    void Drain(StressRound& round);
    void FiniFromOutside(StressRound& round);
    void FiniFromSink(StressRound& round);
    void CheckRound(StressRound& round, Ending ending);
    Heard AwaitSetUp(StressRound& round, reVaduzor::TaskId id, const std::string& what);
    // Forgets the listings heard of or cancelled; true while one is left.
    bool ListingOutstanding(const StressRound& round, std::vector<reVaduzor::TaskId>& lists) {
        lists.erase(std::remove_if(lists.begin(), lists.end(),
                                   [&](reVaduzor::TaskId id) {
                                       return Primary().HeardOf(id) ||
                                              round.ledger.WasCancelled(id);
                                   }),
                    lists.end());
        return !lists.empty();
    }

    StressSink& Primary() { return *sinks_[0]; }
    std::vector<StressSink*> Steady() {
        std::vector<StressSink*> steady;
        for (std::size_t i = 0; i < kSteadySinks; ++i) {
            steady.push_back(sinks_[i].get());
        }
        return steady;
    }
    StressSink* NeverAdvised() { return sinks_.back().get(); }

    Findings findings_;
    std::vector<std::unique_ptr<StressSink>> sinks_;
    std::vector<std::unique_ptr<StressRound>> rounds_;  // kept: a late event may still find one
    std::unique_ptr<CountingCommandService> commandService_;
    std::unique_ptr<PassThroughStore> store_;
    std::atomic<int> requestsLeft_{0};
    std::atomic<int> largePutsLeft_{0};
    std::string user_;
    Watchdog watchdog_;
};

void Stress::RunRound(int number, Ending ending) {
    const StressOptions& options = StressOptions::Get();
    const std::uint64_t seed = options.seed() * 1000003u + static_cast<std::uint64_t>(number);
    rounds_.push_back(std::make_unique<StressRound>(number, seed, findings_));
    StressRound& round = *rounds_.back();
    const std::string step = "round " + std::to_string(number);
    watchdog_.Step(step + ": start");

    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(storage->Initialize(kApp, user_, "CN"));
    round.storage = storage;
    round.cancelInSink = options.On(Scenario::CancelInSink);
    round.churnDuringFini = options.On(Scenario::AdviseDuringFini);
    round.followUpsLeft = kFollowUpsPerRound;
    largePutsLeft_ = kLargePutsPerRound;
    commandService_->WhileLargeRequestIsCopied(nullptr);
    commandService_->RefuseOneSendIn(0);

    // Roles move from sink to sink, and so their places in the order of delivery.
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::vector<StressSink::Behaviour> roles(kSteadySinks);
    roles[1].blocks = roles[1].requests = true;
    roles[2].throws = roles[2].cancelsOwn = roles[2].cancelsOthers = true;
    roles[3].churns = roles[3].holds = roles[3].requests = true;
    std::shuffle(roles.begin() + 1, roles.end(), random);  // the primary only records
    for (std::size_t i = 0; i < kSteadySinks; ++i) {
        sinks_[i]->Reset(&round, roles[i]);
        sinks_[i]->advised = true;
        ASSERT_TRUE(storage->Advise(sinks_[i].get()));
    }
    for (std::size_t i = kSteadySinks; i < sinks_.size(); ++i) {
        sinks_[i]->Reset(&round, StressSink::Behaviour{});
        sinks_[i]->advised = false;
        if (i >= kSteadySinks + kChurnedSinks / 2 && i < kSteadySinks + kChurnedSinks) {
            round.churnedBySinks.push_back(sinks_[i].get());
        }
    }

    Prepare(round, kHostThreads);
    if (HasFatalFailure()) {
        return;
    }
    // Some Sends refused in every other round; large requests copied with the lock watched.
    const bool refusing = options.On(Scenario::RefusedSend) && number % 2 == 1;
    if (refusing) {
        round.refusing = true;
        commandService_->RefuseOneSendIn(17);
    }
    std::vector<std::thread> watchers;
    std::mutex watchersMutex;
    if (options.On(Scenario::BigPutUnlocked)) {
        commandService_->WhileLargeRequestIsCopied([&round, &watchers, &watchersMutex] {
            // A call that needs the service lock, from another thread, must get through while
            // the library copies a large request.
            auto done = std::make_shared<std::atomic<bool>>(false);
            reVaduzor::IYmStorage* service = round.storage.load();
            {
                std::lock_guard<std::mutex> hold(watchersMutex);
                watchers.emplace_back([service, done] {
                    service->Cancel(0x7FFFFFF0);  // an id no task has
                    *done = true;
                });
            }
            const auto until = Clock::now() + std::chrono::seconds(3);
            while (!*done && Clock::now() < until) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            if (!*done) {
                round.findings.Add("the service lock is held while a large request is copied",
                                   "round " + std::to_string(round.number));
            }
        });
    }

    round.sinksAct = true;  // after every flag they read was set
    watchdog_.Step(step + ": requests");
    std::atomic<bool> stopChurn{false};
    std::thread churn([&] { ChurnFromHost(round, seed ^ 0xC0FFEE, stopChurn); });
    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t) {
        const std::uint64_t hostSeed = seed + 7919u * static_cast<unsigned>(t + 1);
        hosts.emplace_back([&, t, hostSeed] { Host(round, t, hostSeed, refusing); });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    stopChurn = true;
    churn.join();
    for (std::thread& watcher : watchers) {
        watcher.join();
    }

    watchdog_.Step(step + ": ending");
    switch (ending) {
        case Ending::Drained: Drain(round); break;
        case Ending::FiniFromOutside: FiniFromOutside(round); break;
        case Ending::FiniFromSink: FiniFromSink(round); break;
    }
    // Whatever Fini left behind is gone now.
    commandService_->WhileLargeRequestIsCopied(nullptr);
    const long live = commandService_->Live();
    if (live != 0) {
        findings_.Add("tasks not released after Fini returned",
                      "round " + std::to_string(number) + ": " + std::to_string(live));
    }
    watchdog_.Step(step + ": checks");
    CheckRound(round, ending);
}

Heard Stress::AwaitSetUp(StressRound& round, reVaduzor::TaskId id, const std::string& what) {
    if (id <= 0) {
        ADD_FAILURE() << what << " was not sent: " << id;
        return Heard{};
    }
    const std::optional<Heard> heard = Primary().Await(id, kPatience);
    if (!heard) {
        ADD_FAILURE() << what << ": no result (" << round.Where(id) << ")";
        return Heard{};
    }
    if (heard->statuses.empty() || heard->statuses[0] != 0) {
        ADD_FAILURE() << what << ": status "
                      << (heard->statuses.empty() ? -1 : heard->statuses[0]);
    }
    return *heard;
}

// The round's folder, its fixture and a folder per host thread with an empty one inside.
void Stress::Prepare(StressRound& round, int threads) {
    reVaduzor::IYmStorage* storage = round.storage.load();
    std::mt19937 random(static_cast<std::uint32_t>(round.seed >> 3));
    const std::string name = "r" + std::to_string(round.number);
    round.folder = "/" + name;
    round.fixturePath = round.folder + "/fixture";
    round.fixtureBytes = std::make_shared<const std::string>(
        RandomBytes(100 * 1024 + random() % 100000, random));  // more than one reply part

    const auto send = [&](int type, reVaduzor::TaskId id, const std::string& what) {
        Expectation expectation;
        expectation.type = type;
        round.Record(id, expectation, false);
        AwaitSetUp(round, id, what);
    };
    send(6, storage->FolderAct06(kDisk, "/", name, 0), "the round's folder");
    const std::string& bytes = *round.fixtureBytes;
    send(3,
         storage->PutFile(kDisk, round.fixturePath, "", 0, "", 0,
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size())),
         "the fixture");
    for (int t = 0; t < threads; ++t) {
        const std::string folder = "t" + std::to_string(t);
        send(6, storage->FolderAct06(kDisk, round.folder, folder, 0), "a thread's folder");
        send(6, storage->FolderAct06(kDisk, round.folder + "/" + folder, "empty", 0),
             "an empty folder");
    }
}

// One host thread: files of its own in its own folder, so that it knows what each fetch and
// listing must answer. A file is fetched only once the primary sink heard it stored.
void Stress::Host(StressRound& round, int thread, std::uint64_t seed, bool mayBeRefused) {
    reVaduzor::IYmStorage* storage = round.storage.load();
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    const std::string folder = round.folder + "/t" + std::to_string(thread);
    std::vector<File> settled;
    std::map<reVaduzor::TaskId, File> pending;  // stores and renames not yet heard of
    // Every name that may be in the folder: a listing may run after requests sent later.
    const auto known = std::make_shared<std::set<std::string>>();
    std::vector<reVaduzor::TaskId> mine;
    std::vector<reVaduzor::TaskId> lists;  // listings not yet heard of
    bool emptyRemoved = false;

    for (int i = 0; i < kRequestsPerThread && requestsLeft_.fetch_sub(1) > 0; ++i) {
        for (auto it = pending.begin(); it != pending.end();) {
            const std::optional<Heard> heard = Primary().HeardOf(it->first);
            if (heard && !heard->statuses.empty() && heard->statuses[0] == 0) {
                settled.push_back(it->second);
            }
            it = heard ? pending.erase(it) : std::next(it);
        }
        Expectation expectation;
        reVaduzor::TaskId id = 0;
        std::optional<File> awaited;
        bool listing = false;
        const auto kind = random() % 100;
        if (kind < 35 || settled.empty()) {
            std::size_t size = random() % 8192;
            if (kind % 4 == 0) {
                size = 8192 + random() % (300 * 1024);
            } else if (kind == 1 && largePutsLeft_.fetch_sub(1) > 0) {
                size = CountingCommandService::kLargeRequestBytes + random() % (512 * 1024);
            }
            File file{folder + "/f" + std::to_string(i),
                      std::make_shared<const std::string>(RandomBytes(size, random))};
            known->insert(file.path);
            expectation.type = 3;
            id = storage->PutFile(kDisk, file.path, "", 0, "", 0,
                                  reinterpret_cast<const unsigned char*>(file.bytes->data()),
                                  static_cast<std::uint32_t>(file.bytes->size()));
            awaited = file;
        } else if (kind < 70) {
            File& file = settled[random() % settled.size()];
            file.fetched = true;
            expectation.type = 2;
            expectation.bytes = file.bytes;
            id = storage->GetFile(kDisk, file.path, 0, 0);
        } else if (kind < 80) {
            expectation.type = 1;
            expectation.folder = folder;
            for (const File& file : settled) {
                expectation.mustList.insert(file.path);
            }
            expectation.mayList = known;
            id = storage->ListFolder(kDisk, folder);
            listing = true;
        } else if (kind < 90 && !ListingOutstanding(round, lists)) {
            // Delete or rename a file no fetch was sent for, while no listing is on its way:
            // requests of one thread may run in any order.
            auto victim = std::find_if(settled.begin(), settled.end(),
                                       [](const File& file) { return !file.fetched; });
            if (victim == settled.end()) {
                --i;
                continue;
            }
            File file = *victim;
            settled.erase(victim);
            if (kind < 85) {
                expectation.type = 4;
                id = storage->FileAct04(kDisk, file.path, 0);
            } else {
                const std::string newName = "g" + std::to_string(i);
                expectation.type = 5;
                id = storage->RenameFile(kDisk, file.path, newName, 0);
                file.path = folder + "/" + newName;
                known->insert(file.path);
                awaited = file;
            }
        } else if (kind < 92 && !emptyRemoved) {
            emptyRemoved = true;
            expectation.type = 7;
            id = storage->FolderAct07(kDisk, folder, "empty", 0);
        } else {
            expectation.type = 2;
            expectation.bytes = round.fixtureBytes;
            id = storage->GetFile(kDisk, round.fixturePath, 0, 0);
        }
        round.Record(id, std::move(expectation), mayBeRefused);
        if (id <= 0) {
            continue;
        }
        mine.push_back(id);
        if (listing) {
            lists.push_back(id);
        }
        if (awaited) {
            pending.emplace(id, *awaited);
        }
        // One request in ten is cancelled: the one just sent, or one sent before.
        if (random() % 10 == 0) {
            const reVaduzor::TaskId victim = random() % 2 ? id : mine[random() % mine.size()];
            storage->Cancel(victim);
            round.ledger.Cancelled(victim);
            pending.erase(victim);  // what it stored, if anything, is only "may be listed"
        }
        if (random() % 16 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        }
    }
}

// Advises and unadvises the host's share of churned sinks, twice sometimes, and with the
// scenario on, unadvises sinks that are not advised.
void Stress::ChurnFromHost(StressRound& round, std::uint64_t seed,
                           const std::atomic<bool>& stop) {
    reVaduzor::IYmStorage* storage = round.storage.load();
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    const bool extra = StressOptions::Get().On(Scenario::ExtraUnadvise);
    while (!stop.load()) {
        StressSink& sink = *sinks_[kSteadySinks + random() % (kChurnedSinks / 2)];
        if (!sink.advised.load()) {
            sink.advised = true;
            storage->Advise(&sink);
            if (random() % 4 == 0) {
                storage->Advise(&sink);  // kept once
            }
        } else {
            storage->Unadvise(&sink);
            sink.advised = false;
            if (extra && random() % 3 == 0) {
                storage->Unadvise(&sink);
                storage->Unadvise(NeverAdvised());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 800));
    }
}

// Every request not cancelled reaches every steady sink; then Unadvise and Fini.
void Stress::Drain(StressRound& round) {
    reVaduzor::IYmStorage* storage = round.storage.load();
    const std::vector<StressSink*> steady = Steady();
    std::size_t lastHeard = 0;
    auto lastProgress = Clock::now();
    for (;;) {
        const std::vector<reVaduzor::TaskId> kept = round.ledger.Kept();
        std::size_t heard = 0;
        for (StressSink* sink : steady) {
            heard += sink->HeardCount(kept);
        }
        if (heard == kept.size() * steady.size()) {
            break;
        }
        if (heard != lastHeard) {
            lastHeard = heard;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > kPatience) {
            break;  // CheckRound names what is missing
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    // Sinks unadvised by one of their own are not unadvised here again.
    for (const auto& sink : sinks_) {
        if (sink->advised.load()) {
            storage->Unadvise(sink.get());
            sink->advised = false;
        }
    }
    if (StressOptions::Get().On(Scenario::ReleaseFinished)) {
        const auto until = Clock::now() + milliseconds(3000);
        while (commandService_->Live() != 0 && Clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(2));
        }
        if (const long live = commandService_->Live()) {
            findings_.Add("tasks still held once every result was delivered",
                          "round " + std::to_string(round.number) + ": " + std::to_string(live) +
                              " of " + std::to_string(round.ledger.IssuedCount()));
        }
    }
    round.finiCalled = true;
    reVaduzor::reVaduzorSvcFini();
    round.quiet = true;
}

// Fini while replies arrive, with sinks still at work; with the scenarios on, a sink calls Fini
// too, and a host thread asks for the service while a sink holds Fini up.
void Stress::FiniFromOutside(StressRound& round) {
    const StressOptions& options = StressOptions::Get();
    reVaduzor::IYmStorage* const ending = round.storage.load();
    std::thread getter;
    if (options.On(Scenario::GetSvcDuringFini)) {
        round.holdForGetter = true;
        getter = std::thread([&round, ending] {
            while (!round.holding.load() && !round.quiet.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!round.holding.load()) {
                return;  // no delivery came while Fini ran
            }
            // Fini waits for the sink that holds its delivery: it can't have ended the service.
            reVaduzor::IYmStorage* got = reVaduzor::reVaduzorGetSvc();
            if (got == ending && round.holding.load()) {
                round.findings.Add(
                    "reVaduzorGetSvc, called while Fini ran, handed out the service Fini ends",
                    "round " + std::to_string(round.number));
            }
        });
    }
    if (options.On(Scenario::FiniInSinkDuringFini)) {
        round.finiInSinkSetsQuiet = false;
        round.finiClaim = StressRound::kArmed;
    }
    round.finiCalled = true;
    reVaduzor::reVaduzorSvcFini();
    round.quiet = true;
    int claim = StressRound::kArmed;
    if (!round.finiClaim.compare_exchange_strong(claim, StressRound::kHostClaimed) &&
        claim != StressRound::kNone) {
        // A sink called Fini too: the next round's service must not meet its end.
        while (round.finiClaim.load() != StressRound::kSinkDone) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    if (getter.joinable()) {
        getter.join();
    }
    // The getter may have made the next round's service; that round initialises it again.
}

// A burst of requests, then the next sink told of a result ends the service.
void Stress::FiniFromSink(StressRound& round) {
    reVaduzor::IYmStorage* storage = round.storage.load();
    const bool inSink = StressOptions::Get().On(Scenario::FiniInSink);
    for (int i = 0; i < 24; ++i) {
        Expectation expectation;
        expectation.type = 2;
        expectation.bytes = round.fixtureBytes;
        round.Record(storage->GetFile(kDisk, round.fixturePath, 0, 0), std::move(expectation),
                     round.refusing);
    }
    if (inSink) {
        round.finiClaim = StressRound::kArmed;
        const auto until = Clock::now() + kPatience;
        while (round.finiClaim.load() != StressRound::kSinkDone && Clock::now() < until) {
            int claim = StressRound::kArmed;
            if (Primary().HeardCount(round.ledger.Kept()) == round.ledger.Kept().size() &&
                round.finiClaim.compare_exchange_strong(claim, StressRound::kHostClaimed)) {
                break;  // every result came before a sink was armed
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        int claim = StressRound::kArmed;
        if (round.finiClaim.compare_exchange_strong(claim, StressRound::kHostClaimed)) {
            findings_.Add("no sink was told anything after the burst",
                          "round " + std::to_string(round.number));
        }
    } else {
        round.finiClaim = StressRound::kHostClaimed;
    }
    if (round.finiClaim.load() == StressRound::kHostClaimed) {
        round.finiCalled = true;
        reVaduzor::reVaduzorSvcFini();
        round.quiet = true;
    }
}

void Stress::CheckRound(StressRound& round, Ending ending) {
    const bool checkDuringFini = StressOptions::Get().On(Scenario::ResultsDuringFini);
    const std::vector<reVaduzor::TaskId> kept = round.ledger.Kept();
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        const bool steady = i < kSteadySinks;
        const auto heard = sinks_[i]->HeardAll();
        for (const auto& [id, times] : heard) {
            if (times.size() > 1) {
                findings_.Add("a sink heard an id twice",
                              sinks_[i]->name() + ", " + round.Where(id) + ", " +
                                  std::to_string(times.size()) + " times");
            }
            round.ledger.Check(id, times.front(), checkDuringFini,
                               sinks_[i]->name() + ", " + round.Where(id), findings_);
        }
        if (steady && ending == Ending::Drained) {
            for (reVaduzor::TaskId id : kept) {
                if (!heard.count(id)) {
                    const bool refused = commandService_->Refused(id);
                    findings_.Add("a request not cancelled never reached a steady sink",
                                  sinks_[i]->name() + ", " + round.Where(id) +
                                      (refused ? " (its Send was refused)" : ""));
                }
            }
        }
    }
    for (reVaduzor::TaskId id : kept) {
        if (commandService_->Refused(id)) {
            findings_.Add("a request whose Send was refused returned its id",
                          round.Where(id));
        }
    }
}

TEST_F(Stress, EveryResultDeliveredThenFini) { Run(Ending::Drained); }

TEST_F(Stress, FiniFromOutsideWhileRepliesArrive) { Run(Ending::FiniFromOutside); }

TEST_F(Stress, FiniFromInsideASink) { Run(Ending::FiniFromSink); }

}  // namespace
}  // namespace librarytest
