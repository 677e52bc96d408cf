/*
 * Opens the pool's nonce store from the daemon's cluster options, with the same clock skew and
 * per-user entry limit that main hands to ReplayCache, so both backends run under one replay
 * policy.
 */
#include "SharedNonces.h"

#include "RadosNonceStore.h"
#include "netproto/Protocol.h"

namespace storaged {

std::unique_ptr<netproto::NonceStore> OpenSharedNonces(const DaemonOptions& options,
                                                       std::string& error) {
    RadosPlace place;
    place.conf = options.cephConf;
    place.keyring = options.cephKeyring;
    place.user = options.cephUser;
    place.pool = options.pool;
    place.opTimeoutSeconds = options.cephTimeoutSeconds;
    return RadosNonceStore::Open(place, netproto::kDefaultClockSkewSeconds,
                                 options.replayEntriesPerUser, error);
}

}  // namespace storaged
