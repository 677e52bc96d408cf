// The process-wide service behind the two exported functions. Both are serialised by a module
// lock of their own, so concurrent first calls create one service.
#pragma once

#include "reVaduzor/IYmStorage.h"

namespace reVaduzor {

// The one service, created with the module log on first use.
IYmStorage* Init();

// Cancels what is outstanding, destroys the service, then the log. Nothing without a service.
void Fini();

}  // namespace reVaduzor
