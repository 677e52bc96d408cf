#include "SharedNonces.h"

#include "RadosNonceStore.h"

#include <ctime>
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
    // What was admitted before this daemon started is known only to the others, if any.
    return RadosNonceStore::Open(place, netproto::kDefaultClockSkewSeconds,
                                 options.replayEntriesPerUser,
                                 static_cast<std::int64_t>(std::time(nullptr)), error);
}

}  // namespace storaged
