// The usage ledger of a RADOS store (storagesvc/README.md, "Usage on RADOS"): one object per
// user, changed by guarded writes, so that every process on the pool keeps one figure.
#pragma once

#include <memory>
#include <string>

#include "storagesvc/RadosBackend.h"
#include "storagesvc/Usage.h"

namespace storagesvc {

// Connects to the pool of settings (its namespace prefix too); null, with error saying why,
// when it can't or the build has no RADOS.
std::unique_ptr<UsageLedger> MakeRadosUsageLedger(const RadosSettings& settings, std::string& error);

}  // namespace storagesvc
