/*
 * Keeps a user's ledger usage in step with one file store. Reserve charges the expected change
 * before the commit, Settle then corrects it by what was really replaced, and destruction without
 * Settle undoes the charge. The holding_ flag links the three: it is set only by a successful
 * Reserve.
 */
#include "StoreCharge.h"

#include <utility>

namespace storagesvc {
namespace {

std::int64_t Signed(std::uint64_t value) {
    // Clamping keeps both operands within 0 to INT64_MAX, so the subtractions and negations below
    // cannot overflow.
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

}  // namespace

StoreCharge::StoreCharge(UsageLedger* ledger, const QuotaSource& quotas, std::string app,
                         std::string user)
    : ledger_(ledger), quotas_(quotas), app_(std::move(app)), user_(std::move(user)) {}

StoreCharge::~StoreCharge() {
    if (!holding_) return;
    // The file did not land: its room goes back.
    Usage ignored;
    ledger_->Charge(app_, user_, UsageChange{-reserved_.bytes, -reserved_.files}, nullptr, ignored);
}

ChargeResult StoreCharge::Reserve(std::uint64_t size, std::optional<std::uint64_t> replacing) {
    if (ledger_ == nullptr) return ChargeResult::ok;
    quota_ = quotas_ ? quotas_(app_, user_) : Quota{};
    // Only the difference is charged: 150 bytes over a file of 100 gives +50 bytes and 0 files, a
    // new file +150 and +1.
    reserved_ = UsageChange{Signed(size) - Signed(replacing.value_or(0)), replacing ? 0 : 1};
    assumed_ = replacing;
    const ChargeResult result =
        ledger_->Charge(app_, user_, reserved_, quota_.unlimited() ? nullptr : &quota_, usage_);
    holding_ = result == ChargeResult::ok;
    return result;
}

void StoreCharge::Settle(const std::optional<std::uint64_t>& replaced) {
    if (!holding_) return;
    // Cleared first, so the destructor no longer gives the reservation back.
    holding_ = false;
    // What the commit really replaced may differ from what the reservation counted on (the
    // file changed in between): the difference applies whatever the quota.
    const UsageChange correction{Signed(assumed_.value_or(0)) - Signed(replaced.value_or(0)),
                                 (assumed_ ? 1 : 0) - (replaced ? 1 : 0)};
    if (correction.bytes != 0 || correction.files != 0) {
        ledger_->Charge(app_, user_, correction, nullptr, usage_);
    }
}

void ChargeRemoval(UsageLedger* ledger, const std::string& app, const std::string& user,
                   std::uint64_t size) {
    if (ledger == nullptr) return;
    Usage ignored;
    ledger->Charge(app, user, UsageChange{-Signed(size), -1}, nullptr, ignored);
}

}  // namespace storagesvc
