// Usage for the metrics, by quota class (never by user: the labels stay as few as the quota
// file's classes): a ledger that passes every call to the store's own and notes the figure
// each user was left with, and the stores refused for a quota. What it shows is the users this
// daemon has served since it started, as each stood after its last change here. Safe from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "QuotaBook.h"
#include "storagesvc/Usage.h"

namespace storaged {

class UsageMetrics final : public storagesvc::UsageLedger {
public:
    UsageMetrics(std::shared_ptr<storagesvc::UsageLedger> ledger, const QuotaBook& quotas)
        : ledger_(std::move(ledger)), quotas_(quotas) {}

    bool Read(const std::string& app, const std::string& user, storagesvc::Usage& usage) override;
    storagesvc::ChargeResult Charge(const std::string& app, const std::string& user,
                                    const storagesvc::UsageChange& change,
                                    const storagesvc::Quota* limit,
                                    storagesvc::Usage& after) override;

    // In Prometheus' text format.
    std::string Render() const;

private:
    struct Seen {
        std::string quotaClass;
        storagesvc::Usage usage;
    };
    void Note(const std::string& app, const std::string& user, const storagesvc::Usage& usage,
              bool refused);

    const std::shared_ptr<storagesvc::UsageLedger> ledger_;
    const QuotaBook& quotas_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Seen> users_;  // guarded by mutex_
    std::map<std::string, std::uint64_t> refusals_;              // guarded by mutex_; by class
};

}  // namespace storaged
