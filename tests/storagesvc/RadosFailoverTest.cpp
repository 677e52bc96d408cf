// An OSD of a three-OSD pool (2 copies) stops answering, as a host that loses power does: once
// the monitor marks it down, the backend's requests go to the OSDs that took over within a
// bounded time, and its health says it can serve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "rados/Records.h"
#include "storagesvc/RadosBackend.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
using storagesvc::StoreResult;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// What the cluster script prints for `action` on the test's cluster; "!" when it fails.
std::string Cluster(const std::string& action, const std::string& arguments) {
    const std::string command = std::string(REVADUZOR_CEPH_SCRIPT) + " " + action + " " +
                                Environment("REVADUZOR_CEPH_DIR") + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "!";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int rc = pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return rc == 0 ? out : "!";
}

// Polls until done() holds; false when the seconds passed first.
template <typename Done>
bool Within(seconds limit, Done done) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// The cluster script's action that takes the OSD out: a pause (a host that lost power or its
// network), or a kill (whose connections the kernel closes at once).
class RadosFailoverTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (Environment("REVADUZOR_CEPH_CONF").empty()) GTEST_SKIP() << "no test cluster named";
        std::random_device seed;
        settings_.confFile = Environment("REVADUZOR_CEPH_CONF");
        settings_.keyring = Environment("REVADUZOR_CEPH_KEYRING");
        settings_.user = Environment("REVADUZOR_CEPH_USER");
        settings_.pool = Environment("REVADUZOR_CEPH_POOL");
        settings_.namespacePrefix = "failover-" + std::to_string(seed()) + "/";
        settings_.log = [](const std::string& line) { std::cout << line << std::endl; };
        std::string error;
        backend_ = storagesvc::MakeRadosBackend(settings_, error);
        ASSERT_TRUE(backend_) << error;
        ASSERT_EQ(backend_->OpenDisk(disk_), StoreResult::ok);
    }
    void TearDown() override {
        if (!paused_.empty() && std::string(GetParam()) == "pause-osd") Cluster("resume-osd", paused_);
    }

    StoreResult Store(const std::string& name, const std::string& bytes) {
        std::unique_ptr<storagesvc::FileWriter> writer;
        StoreResult result = backend_->CreateWriter(disk_, {name}, storagesvc::kNoDeadline, writer);
        if (result != StoreResult::ok) return result;
        if (!writer->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
            !writer->finish()) {
            return StoreResult::failed;
        }
        std::string lastUpdate;
        return writer->commit(true, lastUpdate);
    }
    std::string Fetch(const std::string& name) {
        std::unique_ptr<storagesvc::FileReader> reader;
        if (backend_->OpenRead(disk_, {name}, reader) != StoreResult::ok) return "!";
        std::string bytes(static_cast<std::size_t>(reader->size()), '\0');
        const auto n = reader->read(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
        return n == static_cast<std::int64_t>(bytes.size()) ? bytes : "!";
    }

    storagesvc::RadosSettings settings_;
    storagesvc::DiskRef disk_{"app", "u1", "1"};
    std::unique_ptr<storagesvc::Backend> backend_;
    std::string paused_;
};

// The OSD serving the disk's folder is paused (or killed). Until the monitor marks it down, requests on
// the folder wait on it; from the mark on, they reach the OSD that took over sooner than one
// request's time-out (10 s): a late operation makes the client fetch the new map within about
// 3 s, the health probes' operations on other OSDs bring it sooner (about 1 s here).
TEST_P(RadosFailoverTest, RequestsRecoverSoonAfterTheMonitorMarksTheOsdDown) {
    ASSERT_EQ(Store("f", "before"), StoreResult::ok);
    ASSERT_TRUE(backend_->Reachable());
    const std::string index = disk_.user + "/" + disk_.disk + "/" + storagesvc::rados::IndexObject("/");
    const std::string osd = Cluster("primary", index + " " + settings_.namespacePrefix + disk_.app);
    ASSERT_NE(osd, "!");
    ASSERT_EQ(Cluster(GetParam(), osd), "");
    paused_ = osd;
    const auto pausedAt = Clock::now();
    ASSERT_TRUE(Within(seconds(120), [&] { return Cluster("osd-up", osd) == "!"; }))
        << "the monitor never marked osd." << osd << " down";
    const auto markedAt = Clock::now();

    ASSERT_TRUE(Within(seconds(120), [&] { return Store("f", "after") == StoreResult::ok && Fetch("f") == "after"; }));
    const auto recovered = Clock::now() - markedAt;
    EXPECT_TRUE(Within(seconds(10), [&] { return backend_->Reachable(); }));
    std::cout << "osd." << osd << " (" << GetParam() << ") marked down "
              << std::chrono::duration<double>(markedAt - pausedAt).count() << " s after; requests "
              << "recovered " << std::chrono::duration<double>(recovered).count() << " s after the mark\n";
    EXPECT_LT(recovered, settings_.timeout);
}

INSTANTIATE_TEST_SUITE_P(Faults, RadosFailoverTest, ::testing::Values("pause-osd", "kill-osd"),
                         [](const ::testing::TestParamInfo<const char*>& fault) {
                             return std::string(fault.param) == "pause-osd" ? "paused" : "killed";
                         });

}  // namespace
