/*
 * Wraps a usage ledger so that the metrics can show usage by quota class. A charge goes to the
 * wrapped ledger first, and its outcome is then noted in two maps under one mutex: the latest
 * figure of each user and the refusals of each class. Render adds the users up afresh on each
 * call, so no running totals need correcting when a figure changes.
 */
#include "UsageMetrics.h"

namespace storaged {

bool UsageMetrics::Read(const std::string& app, const std::string& user, storagesvc::Usage& usage) {
    return ledger_->Read(app, user, usage);
}

storagesvc::ChargeResult UsageMetrics::Charge(const std::string& app, const std::string& user,
                                              const storagesvc::UsageChange& change,
                                              const storagesvc::Quota* limit,
                                              storagesvc::Usage& after) {
    const storagesvc::ChargeResult result = ledger_->Charge(app, user, change, limit, after);
    // A failed charge is not noted, so the user's last known figure stays.
    if (result != storagesvc::ChargeResult::failed) {
        Note(app, user, after, result == storagesvc::ChargeResult::over);
    }
    return result;
}

void UsageMetrics::Note(const std::string& app, const std::string& user,
                        const storagesvc::Usage& usage, bool refused) {
    // Looked up before the lock, so mutex_ is not held during a call into the quota book.
    std::string quotaClass = quotas_.For(app, user).quotaClass;
    std::lock_guard<std::mutex> lock(mutex_);
    if (refused) ++refusals_[quotaClass];
    // Replaces the user's entry: charges that leave 100 and then 150 bytes sum to 150, not 250. A
    // class changed in the book shows here from the user's next charge.
    users_[{app, user}] = Seen{std::move(quotaClass), usage};
}

std::string UsageMetrics::Render() const {
    struct Sum {
        std::uint64_t bytes = 0, files = 0, users = 0;
    };
    std::map<std::string, Sum> sums;
    std::map<std::string, std::uint64_t> refusals;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [who, seen] : users_) {
            Sum& sum = sums[seen.quotaClass];
            sum.bytes += seen.usage.bytes;
            sum.files += seen.usage.files;
            ++sum.users;
        }
        refusals = refusals_;
    }
    std::string out;
    const auto gauge = [&](const char* name, const char* help, std::uint64_t Sum::*part) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
        for (const auto& [quotaClass, sum] : sums) {
            out += std::string(name) + "{quota_class=\"" + quotaClass + "\"} " +
                   std::to_string(sum.*part) + "\n";
        }
    };
    gauge("revaduzor_usage_bytes",
          "Bytes held by the users this daemon served, by quota class, as last changed here.", &Sum::bytes);
    gauge("revaduzor_usage_files", "Files held by those users, by quota class.", &Sum::files);
    gauge("revaduzor_usage_users", "Users this daemon served, by quota class.", &Sum::users);
    out += "# HELP revaduzor_quota_refusals_total Stores refused for their user's quota, by quota class.\n"
           "# TYPE revaduzor_quota_refusals_total counter\n";
    for (const auto& [quotaClass, count] : refusals) {
        out += "revaduzor_quota_refusals_total{quota_class=\"" + quotaClass + "\"} " +
               std::to_string(count) + "\n";
    }
    return out;
}

}  // namespace storaged
