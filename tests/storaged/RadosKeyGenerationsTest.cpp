// Key generations in the pool against the test cluster: two readers stand for two daemons.
#include "RadosKeyGenerations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using storaged::RadosKeyGenerations;

class RadosKeyGenerationsTest : public ::testing::Test {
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
    }
    std::unique_ptr<RadosKeyGenerations> Open() {
        std::string error;
        auto generations = RadosKeyGenerations::Open(place_, [](const std::string&) {}, error);
        EXPECT_NE(generations, nullptr) << error;
        return generations;
    }
    std::uint64_t Bump(const std::string& user) {
        std::uint64_t generation = 0;
        std::string error;
        EXPECT_TRUE(RadosKeyGenerations::Bump(place_, "app", user, generation, error)) << error;
        return generation;
    }
    // Waits for `reader` to see `user` at `generation`, as long as a daemon may take.
    static bool Sees(RadosKeyGenerations& reader, const std::string& user, std::uint64_t generation) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reader.Current("app", user) != generation) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    storaged::RadosPlace place_;
    // Users of their own: the pool is shared with other tests and earlier runs.
    const std::string run_ = std::to_string(std::random_device{}());
};

TEST_F(RadosKeyGenerationsTest, ABumpReachesEveryReaderAndTouchesOneUser) {
    const auto first = Open();
    const auto second = Open();
    ASSERT_TRUE(first && second);
    const std::string revoked = "revoked " + run_;
    const std::string other = "other\n" + run_;
    EXPECT_EQ(first->Current("app", revoked), 0u);
    EXPECT_EQ(Bump(other), 1u);
    EXPECT_EQ(Bump(revoked), 1u);
    EXPECT_EQ(Bump(revoked), 2u);
    EXPECT_TRUE(Sees(*first, revoked, 2));
    EXPECT_TRUE(Sees(*second, revoked, 2));
    EXPECT_EQ(second->Current("app", other), 1u);
    EXPECT_EQ(second->Current("app", "never " + run_), 0u);
    // A reader opened later starts from the pool's figure.
    EXPECT_EQ(Open()->Current("app", revoked), 2u);
}

// Bumps at once from several operators each count.
TEST_F(RadosKeyGenerationsTest, ConcurrentBumpsAllCount) {
    const std::string user = "raced " + run_;
    std::vector<std::thread> bumpers;
    for (int i = 0; i < 4; ++i) {
        bumpers.emplace_back([&] { Bump(user); });
    }
    for (std::thread& bumper : bumpers) {
        bumper.join();
    }
    const auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Current("app", user), 4u);
}

}  // namespace
