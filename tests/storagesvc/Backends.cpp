// The table of storage tests runs once per backend: the local folder always, RADOS where the
// build has it and a test cluster is named in the environment.
#include <cstdlib>

#include "StoreFixture.h"
#include "storagesvc/RadosBackend.h"
#include "storagesvc/RadosUsage.h"

namespace storagetest {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::vector<std::string> TestBackends() {
    std::vector<std::string> backends{"local"};
    if (storagesvc::HaveRadosBackend() && !Environment("REVADUZOR_CEPH_CONF").empty()) {
        backends.push_back("rados");
    }
    return backends;
}

namespace {

storagesvc::RadosSettings TestRadosSettings(const std::string& prefix) {
    storagesvc::RadosSettings settings;
    settings.confFile = Environment("REVADUZOR_CEPH_CONF");
    settings.keyring = Environment("REVADUZOR_CEPH_KEYRING");
    if (!Environment("REVADUZOR_CEPH_USER").empty()) settings.user = Environment("REVADUZOR_CEPH_USER");
    if (!Environment("REVADUZOR_CEPH_POOL").empty()) settings.pool = Environment("REVADUZOR_CEPH_POOL");
    settings.namespacePrefix = prefix;
    return settings;
}

}  // namespace

std::shared_ptr<storagesvc::UsageLedger> TestRadosUsage(const std::string& prefix) {
    std::string error;
    std::shared_ptr<storagesvc::UsageLedger> ledger =
        storagesvc::MakeRadosUsageLedger(TestRadosSettings(prefix), error);
    EXPECT_TRUE(ledger) << error;
    return ledger;
}

std::shared_ptr<storagesvc::Backend> TestRadosBackend(const std::string& prefix) {
    storagesvc::RadosSettings settings = TestRadosSettings(prefix);
    // Small stripes, so that the table's files of a few MiB span several objects.
    settings.stripeBytes = 1024 * 1024;
    std::string error;
    std::shared_ptr<storagesvc::Backend> backend = storagesvc::MakeRadosBackend(settings, error);
    EXPECT_TRUE(backend) << error;
    return backend;
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::ValuesIn(TestBackends()), BackendName);

}  // namespace storagetest
