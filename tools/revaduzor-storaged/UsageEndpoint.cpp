/*
 * Answers a usage request with the ledger's figures beside the quota book's limits, refusing any
 * request that carries a body.
 */
#include "UsageEndpoint.h"

#include "netproto/UsageAnswer.h"

namespace storaged {

bool UsageEndpoint::Handle(const std::string& appId, const std::string& userId,
                           storagesvc::RequestSource& request, storagesvc::ReplySink& reply) const {
    // The length is tested first, so Vouch is asked only about a request that claims no body.
    if (request.length() != 0 || !request.Vouch()) return false;
    storagesvc::Usage usage;
    std::string text;
    if (ledger_ && ledger_->Read(appId, userId, usage)) {
        const storagesvc::Quota quota = quotas_.For(appId, userId).quota;
        text = netproto::FormatUsage(
            netproto::UsageFigures{usage.bytes, usage.files, quota.bytes, quota.files});
    }
    reply.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return true;
}

}  // namespace storaged
