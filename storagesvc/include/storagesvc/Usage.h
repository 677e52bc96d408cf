// What each user of a store holds (bytes and files, over all its disks) and the most it may
// hold. A ledger keeps one usage record per application and user, changed by each store,
// replace and delete as it lands, so that nothing walks a tree to learn it. Ledgers are safe
// from several threads at once; one on RADOS also from several processes on one pool.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace storagesvc {

struct Usage {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

struct Quota {
    std::uint64_t bytes = kUnlimited;
    std::uint64_t files = kUnlimited;
    bool unlimited() const { return bytes == kUnlimited && files == kUnlimited; }
};

// A change of a user's usage; either part may be negative.
struct UsageChange {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
};

enum class ChargeResult { ok, over, failed };

class UsageLedger {
public:
    virtual ~UsageLedger() = default;
    // The user's usage (zero for a user never charged); false when it can't be read.
    virtual bool Read(const std::string& app, const std::string& user, Usage& usage) = 0;
    // Applies change to the user's usage in one step, as seen by every process of the store;
    // `after` is the usage then (or, when over, as it stands). With a limit, a change that
    // takes either part up past it is refused (over) and nothing changes; without one it
    // always applies. No part goes below zero.
    virtual ChargeResult Charge(const std::string& app, const std::string& user,
                                const UsageChange& change, const Quota* limit, Usage& after) = 0;
};

// The quota of one application's user; called from any thread.
using QuotaSource = std::function<Quota(const std::string& app, const std::string& user)>;

// A ledger of the local folder at root: a small file per user, beside its disks' folders.
std::unique_ptr<UsageLedger> MakeLocalUsageLedger(const std::string& root);

}  // namespace storagesvc
