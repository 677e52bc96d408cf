// Quotas and the usage ledger, on each backend: the edge of a quota, room given back, usage
// kept across a restart, and stores racing from two services on one store.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "storagesvc/Usage.h"

namespace storagetest {
namespace {

using storagesvc::Quota;
using storagesvc::Usage;

class QuotaTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ledger_ = MakeLedger();
        Limit(Quota{});
    }

    std::shared_ptr<storagesvc::UsageLedger> MakeLedger() {
        return local() ? std::shared_ptr<storagesvc::UsageLedger>(
                             storagesvc::MakeLocalUsageLedger(root_.u8string()))
                       : TestRadosUsage(prefix_);
    }

    // A new service on the same store and ledger, holding every user to quota.
    void Limit(const Quota& quota) {
        storagesvc::Settings settings;
        settings.usage = ledger_;
        settings.quotas = [quota](const std::string&, const std::string&) { return quota; };
        Restart(settings);
    }

    Usage Used() {
        Usage usage;
        EXPECT_TRUE(ledger_->Read("app", "u1", usage));
        return usage;
    }

    void ExpectUsage(std::uint64_t bytes, std::uint64_t files) {
        const Usage used = Used();
        EXPECT_EQ(used.bytes, bytes);
        EXPECT_EQ(used.files, files);
    }

    std::shared_ptr<storagesvc::UsageLedger> ledger_;
};

struct EdgeCase {
    const char* name;
    Quota quota;
    std::vector<std::pair<std::string, std::size_t>> before;  // stored first, each must pass
    std::string path;
    std::size_t size;
    int status;
};

TEST_P(QuotaTest, AStoreIsRefusedOnlyPastTheQuota) {
    const EdgeCase cases[] = {
        {"exactly the bytes", {100, 10}, {{"/a", 60}}, "/b", 40, 0},
        {"one byte over", {100, 10}, {{"/a", 60}}, "/b", 41, 12},
        {"exactly the files", {100, 2}, {{"/a", 1}}, "/b", 1, 0},
        {"one file over", {100, 2}, {{"/a", 1}, {"/b", 1}}, "/c", 1, 12},
        {"a replace of a full quota's file", {100, 1}, {{"/a", 100}}, "/a", 100, 0},
        {"a replace one byte larger", {100, 1}, {{"/a", 100}}, "/a", 101, 12},
        {"an empty file past the bytes", {0, 1}, {}, "/a", 0, 0},
    };
    for (const EdgeCase& edge : cases) {
        SCOPED_TRACE(edge.name);
        for (const char* path : {"/a", "/b", "/c"}) Delete(path);
        Limit(edge.quota);
        for (const auto& [path, size] : edge.before) {
            ASSERT_EQ(Put(path, std::string(size, 'x')).status(), 0);
        }
        const Reply reply = Put(edge.path, std::string(edge.size, 'y'));
        EXPECT_EQ(reply.status(), edge.status);
        // A refused store leaves the file that was there, and the usage as it was.
        if (edge.status != 0) {
            const Usage used = Used();
            std::uint64_t held = 0;
            for (const auto& stored : edge.before) held += stored.second;
            EXPECT_EQ(used.bytes, held);
            EXPECT_EQ(used.files, edge.before.size());
        }
    }
}

TEST_P(QuotaTest, DeletesAndSmallerReplacesGiveRoomBack) {
    Limit(Quota{100, 2});
    ASSERT_EQ(Put("/a", std::string(70, 'a')).status(), 0);
    ASSERT_EQ(Put("/b", std::string(30, 'b')).status(), 0);
    EXPECT_EQ(Put("/c", "c").status(), 12);
    ASSERT_EQ(Put("/a", std::string(20, 'a')).status(), 0);  // replaced smaller
    ExpectUsage(50, 2);
    EXPECT_EQ(Put("/b", std::string(80, 'b')).status(), 0);
    ASSERT_EQ(Delete("/a").status(), 0);
    ExpectUsage(80, 1);
    EXPECT_EQ(Put("/c", std::string(20, 'c')).status(), 0);
    ExpectUsage(100, 2);
}

TEST_P(QuotaTest, RenamesAndFoldersLeaveUsageAlone) {
    ASSERT_EQ(Folder("06", "/", "f").status(), 0);
    ASSERT_EQ(Put("/f/a", std::string(10, 'a')).status(), 0);
    ASSERT_EQ(Rename("/f/a", "/b").status(), 0);
    ASSERT_EQ(Folder("07", "/", "f").status(), 0);
    ExpectUsage(10, 1);
    EXPECT_EQ(Delete("/f/a").status(), 1);  // nothing there: nothing given back
    ExpectUsage(10, 1);
}

TEST_P(QuotaTest, UsageOutlivesARestart) {
    Limit(Quota{100, 10});
    ASSERT_EQ(Put("/a", std::string(60, 'a')).status(), 0);
    ledger_ = MakeLedger();  // as a daemon started again makes it
    Limit(Quota{100, 10});
    ExpectUsage(60, 1);
    EXPECT_EQ(Put("/b", std::string(41, 'b')).status(), 12);
    EXPECT_EQ(Put("/b", std::string(40, 'b')).status(), 0);
}

// Two services on one pool, each with a ledger of its own, as two daemons are, race one user's
// stores, replaces and deletes past its quota: usage stays within it and ends as what the
// store holds. A local folder is exact for one process (storagesvc/README.md): there the
// threads share one service.
TEST_P(QuotaTest, RacingStoresFromTwoServicesStayWithinTheQuota) {
    constexpr std::size_t kFile = 1000;
    const Quota quota{10 * kFile, 1000};
    Limit(quota);
    std::unique_ptr<storagesvc::StorageService> other;
    if (!local()) {
        storagesvc::Settings settings;
        settings.usage = MakeLedger();
        settings.backend = TestRadosBackend(prefix_);
        settings.quotas = [quota](const std::string&, const std::string&) { return quota; };
        other = std::make_unique<storagesvc::StorageService>(settings);
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            storagesvc::StorageService& service = t % 2 == 0 || !other ? *service_ : *other;
            for (int i = 0; i < 12; ++i) {
                const std::string path = "/f" + std::to_string((t * 12 + i) % 16);
                const std::string framed =
                    i % 4 == 3 ? Frame(Document("04", Element("DiskID", "1") + Element("PathName", path)))
                               : PutRequest(path, std::string(kFile + static_cast<std::size_t>(i % 3), 'x'));
                Sink sink;
                service.Handle("u1", reinterpret_cast<const unsigned char*>(framed.data()),
                               framed.size(), sink);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const Reply listing = List("/");
    std::uint64_t bytes = 0;
    for (const std::string& size : listing.entrySizes) bytes += std::stoull(size);
    const Usage used = Used();
    EXPECT_EQ(used.bytes, bytes);
    EXPECT_EQ(used.files, listing.entrySizes.size());
    EXPECT_LE(used.bytes, quota.bytes);
}

// Daemons sharing a folder each keep a ledger of their own: a user's first record, made by both
// at once, is made once and neither charge fails.
TEST_P(QuotaTest, TwoLedgersMakeAUsersFirstRecordTogether) {
    if (!local()) GTEST_SKIP() << "a RADOS ledger is one object for every process";
    const auto first = MakeLedger();
    const auto second = MakeLedger();
    for (int user = 0; user < 40; ++user) {
        const std::string name = "racer" + std::to_string(user);
        fs::create_directories(root_ / "app" / name);
        storagesvc::UsageChange change;
        change.bytes = 1;
        change.files = 1;
        storagesvc::ChargeResult results[2];
        std::atomic<int> ready{0};
        std::vector<std::thread> racers;
        for (int side = 0; side < 2; ++side) {
            racers.emplace_back([&, side] {
                ++ready;
                while (ready < 2) {
                }
                Usage after;
                results[side] = (side == 0 ? first : second)->Charge("app", name, change, nullptr, after);
            });
        }
        for (std::thread& racer : racers) racer.join();
        EXPECT_EQ(results[0], storagesvc::ChargeResult::ok) << name;
        EXPECT_EQ(results[1], storagesvc::ChargeResult::ok) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, QuotaTest, ::testing::ValuesIn(TestBackends()), BackendName);

}  // namespace
}  // namespace storagetest
