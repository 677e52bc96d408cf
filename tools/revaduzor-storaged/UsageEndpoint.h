// The usage route (netproto/UsageAnswer.h): a user's usage and quota, told to that user
// alone (the request is authenticated as for the storage service).
#pragma once

#include <memory>
#include <string>

#include "QuotaBook.h"
#include "storagesvc/StorageService.h"
#include "storagesvc/Usage.h"

namespace storaged {

class UsageEndpoint {
public:
    UsageEndpoint(std::shared_ptr<storagesvc::UsageLedger> ledger, const QuotaBook& quotas)
        : ledger_(std::move(ledger)), quotas_(quotas) {}

    // As StorageService::Handle: false, with nothing written, when the request's body could
    // not be read or was not the one signed (or was not empty). A ledger that can't be read
    // is answered with an empty body.
    bool Handle(const std::string& appId, const std::string& userId,
                storagesvc::RequestSource& request, storagesvc::ReplySink& reply) const;

private:
    const std::shared_ptr<storagesvc::UsageLedger> ledger_;
    const QuotaBook& quotas_;
};

}  // namespace storaged
