// A build without librados: no ledger on RADOS either.
#include "storagesvc/RadosUsage.h"

namespace storagesvc {

std::unique_ptr<UsageLedger> MakeRadosUsageLedger(const RadosSettings&, std::string& error) {
    error = "this build has no RADOS backend (librados was not found when it was built)";
    return nullptr;
}

}  // namespace storagesvc
