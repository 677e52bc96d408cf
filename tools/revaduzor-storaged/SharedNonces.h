// The nonce store of the daemons of one RADOS pool, which they share. One implementation file
// where the RADOS backend is built and one that refuses it where it is not.
#pragma once

#include <memory>
#include <string>

#include "DaemonOptions.h"
#include "netproto/NonceStore.h"

namespace storaged {

// In the pool of --backend rados, with the cluster settings of `options`; null with `error` set
// when the cluster or the pool can't be reached.
std::unique_ptr<netproto::NonceStore> OpenSharedNonces(const DaemonOptions& options,
                                                       std::string& error);

}  // namespace storaged
