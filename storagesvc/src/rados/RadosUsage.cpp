// Each user's usage is the omap key "usage" of the object "<user>/usage" in its application's
// namespace (beside its disks' "<user>/<disk>/..." objects, which no sweep confuses with it).
// A change reads the value and the object's version and writes the new value only while the
// version is the one read (or, for a first record, only while there is none), trying again
// when another process got there first: so concurrent changes from any number of processes
// all land, one after another, and a quota is judged on the figure that lands. The figure a
// process wrote last is tried without reading it again; a guard that fails says it is old.
#include <rados/librados.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "RadosIo.h"
#include "UsageArithmetic.h"
#include "storagesvc/RadosUsage.h"

namespace storagesvc {
namespace {

using rados::Cluster;
using rados::Io;
using rados::WriteOp;

constexpr int kAttempts = 64;
const char kObject[] = "usage";
const char kKey[] = "usage";

bool Connect(Cluster& cluster, const RadosSettings& settings, std::string& error) {
    cluster.pool = settings.pool;
    cluster.log = settings.log;
    int rc = rados_create2(&cluster.handle, "ceph", settings.user.c_str(), 0);
    if (rc < 0) {
        cluster.handle = nullptr;
        error = "can't make a cluster handle for " + settings.user + ": " + rados::DescribeError(rc);
        return false;
    }
    if ((rc = rados_conf_read_file(cluster.handle, settings.confFile.c_str())) < 0) {
        error = "can't read " + settings.confFile + ": " + rados::DescribeError(rc);
        return false;
    }
    if (!settings.keyring.empty()) rados_conf_set(cluster.handle, "keyring", settings.keyring.c_str());
    const std::string timeout = std::to_string(std::max<long long>(settings.timeout.count(), 1));
    for (const char* option : {"rados_osd_op_timeout", "rados_mon_op_timeout", "client_mount_timeout"}) {
        rados_conf_set(cluster.handle, option, timeout.c_str());
    }
    if ((rc = rados_connect(cluster.handle)) < 0) {
        error = "can't reach the cluster of " + settings.confFile + ": " + rados::DescribeError(rc);
        return false;
    }
    if (rados_pool_lookup(cluster.handle, settings.pool.c_str()) < 0) {
        error = "the cluster of " + settings.confFile + " has no pool " + settings.pool;
        return false;
    }
    return true;
}

class RadosUsageLedger final : public UsageLedger {
public:
    explicit RadosUsageLedger(std::string prefix) : prefix_(std::move(prefix)) {}
    Cluster& cluster() { return cluster_; }

    bool Read(const std::string& app, const std::string& user, Usage& usage) override {
        Io io(cluster_, SpaceOf(app, user));
        std::uint64_t version = 0;
        bool exists = false;
        return io.ok() && Load(io, usage, version, exists) == 0;
    }

    ChargeResult Charge(const std::string& app, const std::string& user, const UsageChange& change,
                        const Quota* limit, Usage& after) override {
        Io io(cluster_, SpaceOf(app, user));
        if (!io.ok()) return ChargeResult::failed;
        const std::string key = app + "/" + user;
        // The figure this process wrote last is tried first: while no other process changed
        // it, the guarded write alone does the change.
        Known was;
        bool fresh = !Recall(key, was);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (fresh && Load(io, was.usage, was.version, was.exists) != 0) return ChargeResult::failed;
            const Usage now = ApplyChange(was.usage, change);
            if (limit != nullptr && Exceeds(change, now, *limit)) {
                if (!fresh) {
                    fresh = true;  // judged on the figure as it stands, not as remembered
                    continue;
                }
                after = was.usage;
                return ChargeResult::over;
            }
            WriteOp op;
            if (was.exists) {
                op.AssertVersion(was.version);
            } else {
                op.Create(true);
            }
            op.Set(kKey, FormatUsage(now));
            const int rc = op.Run(io, kObject);
            if (rc == 0) {
                Remember(key, Known{rados_get_last_version(io.get()), now, true});
                after = now;
                return ChargeResult::ok;
            }
            Forget(key);
            if (!rados::GuardFailed(rc) && rc != -EEXIST) {
                io.Note(rc, "charge usage", kObject);
                return ChargeResult::failed;
            }
            if (fresh) Backoff(attempt);
            fresh = true;
        }
        io.Note(-EBUSY, "charge usage: the record kept changing", kObject);
        return ChargeResult::failed;
    }

private:
    struct Known {
        std::uint64_t version = 0;
        Usage usage;
        bool exists = false;
    };

    bool Recall(const std::string& key, Known& known) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = known_.find(key);
        if (found == known_.end()) return false;
        known = found->second;
        return true;
    }
    void Remember(const std::string& key, const Known& known) {
        std::lock_guard<std::mutex> lock(mutex_);
        known_[key] = known;
    }
    void Forget(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        known_.erase(key);
    }

    rados::Space SpaceOf(const std::string& app, const std::string& user) const {
        return rados::Space{prefix_ + app, user + "/"};
    }

    // 0 with the usage (zero for no record), or the cluster's error.
    static int Load(Io& io, Usage& usage, std::uint64_t& version, bool& exists) {
        std::map<std::string, std::string> values;
        usage = Usage{};
        const int rc = io.GetValues(kObject, {kKey}, values, version);
        if (rc == -ENOENT) return 0;
        if (rc < 0) return io.Note(rc, "read usage", kObject);
        exists = true;
        const auto found = values.find(kKey);
        if (found != values.end() && !ParseUsage(found->second, usage)) {
            return io.Note(-EIO, "damaged usage record", kObject);
        }
        return 0;
    }

    // Contenders spread out, so that a few of them settle in a few rounds.
    static void Backoff(int attempt) {
        thread_local std::minstd_rand random{std::random_device{}()};
        const unsigned long most = 1UL << std::min(attempt, 6);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (1 + random() % most)));
    }

    const std::string prefix_;
    Cluster cluster_;
    std::mutex mutex_;
    // Each user's record as this process last wrote it, and the object's version then; one
    // entry per user this process changed. Guarded by mutex_.
    std::unordered_map<std::string, Known> known_;
};

}  // namespace

std::unique_ptr<UsageLedger> MakeRadosUsageLedger(const RadosSettings& settings, std::string& error) {
    auto ledger = std::make_unique<RadosUsageLedger>(settings.namespacePrefix);
    if (!Connect(ledger->cluster(), settings, error)) return nullptr;
    return ledger;
}

}  // namespace storagesvc
