// A store's place in its user's usage: room reserved before the file's bytes are taken, so
// that stores racing from several processes never together pass the quota by more than the
// one whose commit settles last; settled by what the commit replaced, or given back when the
// file does not land. Used by one request's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storagesvc/Usage.h"

namespace storagesvc {

class StoreCharge {
public:
    // No ledger: nothing is counted, and every Reserve passes.
    StoreCharge(UsageLedger* ledger, const QuotaSource& quotas, std::string app, std::string user);
    ~StoreCharge();
    StoreCharge(const StoreCharge&) = delete;
    StoreCharge& operator=(const StoreCharge&) = delete;

    // Room for a file of size in place of one of `replacing` bytes (none: a new file): ok,
    // over (the quota would be passed; usage() and quota() say by what), failed.
    ChargeResult Reserve(std::uint64_t size, std::optional<std::uint64_t> replacing);
    // The file landed in place of `replaced` (none: a new name).
    void Settle(const std::optional<std::uint64_t>& replaced);

    const Usage& usage() const { return usage_; }
    const Quota& quota() const { return quota_; }

private:
    UsageLedger* const ledger_;
    const QuotaSource& quotas_;
    const std::string app_;
    const std::string user_;
    UsageChange reserved_;
    std::optional<std::uint64_t> assumed_;  // the replaced size the reservation counted on
    bool holding_ = false;
    Usage usage_;
    Quota quota_;
};

// Gives back a removed file's room (no ledger: nothing).
void ChargeRemoval(UsageLedger* ledger, const std::string& app, const std::string& user,
                   std::uint64_t size);

}  // namespace storagesvc
