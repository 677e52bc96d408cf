#include "UsageSetup.h"

#include "storagesvc/RadosUsage.h"

namespace storaged {

std::unique_ptr<QuotaBook> OpenQuotaBook(const DaemonOptions& options, std::string& error) {
    auto book = std::make_unique<QuotaBook>(
        storagesvc::Quota{options.quotaBytes, options.quotaFiles}, options.quotaFile);
    if (!book->Reload(error)) return nullptr;
    return book;
}

bool SetUpUsage(const DaemonOptions& options, const storagesvc::RadosSettings* rados,
                const QuotaBook& book, storagesvc::Settings& settings, std::string& error) {
    if (rados != nullptr) {
        settings.usage = storagesvc::MakeRadosUsageLedger(*rados, error);
        if (!settings.usage) return false;
    } else {
        settings.usage = storagesvc::MakeLocalUsageLedger(options.root);
    }
    settings.quotas = [&book](const std::string& app, const std::string& user) {
        return book.For(app, user).quota;
    };
    return true;
}

}  // namespace storaged
