/*
 * Builds the quota book from the options, then puts a metered ledger and a quota lookup, which
 * both refer to that book, into the storage settings.
 */
#include "UsageSetup.h"

#include "storagesvc/RadosUsage.h"

namespace storaged {

std::unique_ptr<QuotaBook> OpenQuotaBook(const DaemonOptions& options, std::string& error) {
    auto book = std::make_unique<QuotaBook>(
        storagesvc::Quota{options.quotaBytes, options.quotaFiles}, options.quotaFile);
    if (!book->Reload(error)) return nullptr;
    return book;
}

std::shared_ptr<UsageMetrics> SetUpUsage(const DaemonOptions& options,
                                         const storagesvc::RadosSettings* rados,
                                         const QuotaBook& book, storagesvc::Settings& settings,
                                         std::string& error) {
    std::shared_ptr<storagesvc::UsageLedger> ledger;
    if (rados != nullptr) {
        ledger = storagesvc::MakeRadosUsageLedger(*rados, error);
        if (!ledger) return nullptr;
    } else {
        ledger = storagesvc::MakeLocalUsageLedger(options.root);
    }
    auto metered = std::make_shared<UsageMetrics>(std::move(ledger), book);
    // The settings get the wrapper, not the bare ledger, so charges made through them reach the
    // metrics.
    settings.usage = metered;
    // Asks the book at each call, so a reload changes the limits without new settings.
    settings.quotas = [&book](const std::string& app, const std::string& user) {
        return book.For(app, user).quota;
    };
    return metered;
}

}  // namespace storaged
