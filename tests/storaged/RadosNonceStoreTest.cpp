// The nonce store every daemon of one store shares, against the test cluster: two stores, each
// with a connection of its own, stand for two daemons.
#include "RadosNonceStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using storaged::RadosNonceStore;
using Verdict = netproto::NonceStore::Verdict;

// Admits nonces through separately opened stores and checks that one store refuses what another
// has admitted. The fixture opens two stores on one RadosPlace, and a test passes them the same
// user, nonce and times; the verdicts show whether they agree. Other tests add a late starter, a
// silent watcher, a listing of the pool and places that can't be opened. Without a test cluster
// the tests are skipped. This constant is the age limit passed to each store; the tests date
// nonces up to 200 back, inside it.
constexpr std::int64_t kPast = 300;

class RadosNonceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* conf = std::getenv("REVADUZOR_CEPH_CONF");
        if (conf == nullptr) {
            GTEST_SKIP() << "no test cluster (REVADUZOR_CEPH_CONF)";
        }
        place_.conf = conf;
        place_.keyring = std::getenv("REVADUZOR_CEPH_KEYRING");
        place_.user = std::getenv("REVADUZOR_CEPH_USER");
        place_.pool = std::getenv("REVADUZOR_CEPH_POOL");
        // A namespace per run: the cluster is shared with other tests and earlier runs.
        place_.nameSpace = "nonce-test-" + std::to_string(std::random_device{}());
        // Opened only once the namespace is set, as Open passes place_ on as it stands.
        first_ = Open();
        second_ = Open();
    }
    // A failure is recorded but does not stop the test, and null is returned; hence each test that
    // uses the stores asserts them first.
    std::unique_ptr<RadosNonceStore> Open(std::size_t share = 1000) {
        std::string error;
        auto store = RadosNonceStore::Open(place_, kPast, share, 0, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    storaged::RadosPlace place_;
    std::unique_ptr<RadosNonceStore> first_;
    std::unique_ptr<RadosNonceStore> second_;
    // Read once per test, so that repeated calls carry exactly the same times and differ only in
    // what the test changes.
    const std::int64_t now_ = static_cast<std::int64_t>(std::time(nullptr));
};

TEST_F(RadosNonceStoreTest, ANonceOneDaemonAdmittedAnotherRefuses) {
    ASSERT_TRUE(first_ && second_);
    const std::string nonce(32, 'a');
    EXPECT_EQ(first_->Admit("3:appu1", nonce, now_, now_), Verdict::Admitted);
    EXPECT_EQ(second_->Admit("3:appu1", nonce, now_, now_), Verdict::Replayed);
    EXPECT_EQ(first_->Admit("3:appu1", nonce, now_, now_), Verdict::Replayed);
    // Another user's nonce of the same spelling, and another nonce of this user, are new.
    EXPECT_EQ(second_->Admit("3:appu2", nonce, now_, now_), Verdict::Admitted);
    EXPECT_EQ(second_->Admit("3:appu1", std::string(32, 'b'), now_, now_), Verdict::Admitted);
    // Dated in another minute, the same nonce is still found by the other daemon.
    EXPECT_EQ(first_->Admit("3:appu1", std::string(32, 'c'), now_ - 200, now_), Verdict::Admitted);
    EXPECT_EQ(second_->Admit("3:appu1", std::string(32, 'c'), now_ - 200, now_), Verdict::Replayed);
}

TEST_F(RadosNonceStoreTest, OneRequestSentToTwoDaemonsAtOnceIsAdmittedOnce) {
    ASSERT_TRUE(first_ && second_);
    constexpr int kNonces = 40;
    std::atomic<int> admitted{0};
    auto race = [&](RadosNonceStore& store) {
        for (int i = 0; i < kNonces; ++i) {
            // Seven digits and 25 letters give 32 characters, the length of the other nonces;
            // starting at 1000000 keeps the digit count fixed.
            const std::string nonce = std::to_string(1000000 + i) + std::string(25, 'f');
            admitted += store.Admit("3:apprace", nonce, now_, now_) == Verdict::Admitted ? 1 : 0;
        }
    };
    std::thread one(race, std::ref(*first_));
    std::thread two(race, std::ref(*second_));
    one.join();
    two.join();
    // Both threads send the same 40 nonces, 80 calls in all. A nonce admitted by both stores would
    // raise the sum above 40, and one refused by both would lower it.
    EXPECT_EQ(admitted, kNonces);
}

TEST_F(RadosNonceStoreTest, ADaemonStartedLaterStillRefusesWhatAnotherAdmitted) {
    ASSERT_TRUE(first_ && second_);
    const std::string nonce(32, 'd');
    ASSERT_EQ(first_->Admit("3:applate", nonce, now_ - 100, now_), Verdict::Admitted);
    // With this store closed, first_ is the only one still open that has seen the nonce when the
    // third starts.
    second_.reset();
    auto third = Open();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Admit("3:applate", nonce, now_ - 100, now_), Verdict::Replayed);
}

// A watcher that never answers, as a killed daemon's watch is until the OSD drops it, is passed
// over: the others still admit and refuse.
TEST_F(RadosNonceStoreTest, AWatcherThatNeverAnswersHoldsNothingBack) {
    ASSERT_TRUE(first_ && second_);
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    std::string error;
    ASSERT_TRUE(storaged::ConnectRados(place_, cluster, pool, error)) << error;
    std::uint64_t cookie = 0;
    // It never calls rados_notify_ack, so a notify on the object can't complete by answers alone
    // and has to run into its timeout. Having no captures, the lambda converts to the plain
    // function pointer librados takes.
    const auto silent = [](void*, std::uint64_t, std::uint64_t, std::uint64_t, void*, std::size_t) {};
    ASSERT_EQ(rados_watch3(pool, RadosNonceStore::kPeerObject, &cookie, silent, nullptr, 30, nullptr), 0);
    const std::string nonce(32, '9');
    EXPECT_EQ(first_->Admit("3:appdead", nonce, now_, now_), Verdict::Admitted);
    EXPECT_EQ(second_->Admit("3:appdead", nonce, now_, now_), Verdict::Replayed);
    // The order matters: end the watch, wait for callbacks still under way, then free the pool
    // handle, and the connection last, since the handle belongs to it.
    rados_unwatch2(pool, cookie);
    rados_watch_flush(cluster);
    rados_ioctx_destroy(pool);
    rados_shutdown(cluster);
}

TEST_F(RadosNonceStoreTest, RequestsWriteNothingToThePool) {
    ASSERT_TRUE(first_ && second_);
    for (int i = 0; i < 50; ++i) {
        const std::string nonce = std::to_string(2000000 + i) + std::string(25, 'e');
        // Odd rounds go to first_ and even ones to second_, so both stores admit 25 new nonces
        // before the pool is listed.
        ASSERT_EQ((i % 2 ? first_ : second_)->Admit("3:appw", nonce, now_, now_), Verdict::Admitted);
    }
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    std::string error;
    ASSERT_TRUE(storaged::ConnectRados(place_, cluster, pool, error)) << error;
    rados_list_ctx_t listing = nullptr;
    ASSERT_EQ(rados_nobjects_list_open(pool, &listing), 0);
    std::vector<std::string> names;
    const char* entry = nullptr;
    while (rados_nobjects_list_next(listing, &entry, nullptr, nullptr) == 0) {
        // The name belongs to the listing and may be gone after the next step, so a copy is kept.
        names.emplace_back(entry);
    }
    rados_nobjects_list_close(listing);
    rados_ioctx_destroy(pool);
    rados_shutdown(cluster);
    // This holds only while the listing stays within the run's own namespace; the one object
    // allowed is the one the stores meet on, and 50 admissions must add none.
    EXPECT_EQ(names, std::vector<std::string>{RadosNonceStore::kPeerObject});
    std::string why;
    // Asked after the listing, so whatever this check does in the pool can't affect the names
    // compared.
    EXPECT_TRUE(first_->Writable(why)) << why;
}

TEST_F(RadosNonceStoreTest, ANoPoolOrNoClusterIsAClearError) {
    std::string error;
    storaged::RadosPlace wrong = place_;
    wrong.pool = "no-such-pool";
    EXPECT_EQ(RadosNonceStore::Open(wrong, kPast, 10, 0, error), nullptr);
    EXPECT_NE(error.find("no-such-pool"), std::string::npos) << error;
    // Starts again from the good place, so that the configuration path is the only thing wrong and
    // the error must name it.
    wrong = place_;
    wrong.conf = "/nonexistent/ceph.conf";
    EXPECT_EQ(RadosNonceStore::Open(wrong, kPast, 10, 0, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/ceph.conf"), std::string::npos) << error;
}

}  // namespace
