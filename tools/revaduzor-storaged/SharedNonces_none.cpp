// A build without librados: there is no pool to share nonces in.
#include "SharedNonces.h"

namespace storaged {

std::unique_ptr<netproto::NonceStore> OpenSharedNonces(const DaemonOptions&, std::string& error) {
    error = "this build has no RADOS nonce store (librados was not found when it was built)";
    return nullptr;
}

}  // namespace storaged
