// The process-wide service behind the two exported functions. Concurrent first calls create one
// service; neither function waits for a sink, so a sink may call either.
#pragma once

#include "reVaduzor/IYmStorage.h"

namespace reVaduzor {

// The one service, created with the module log on first use.
IYmStorage* Init();

// Closes the service, ends what is outstanding and destroys it, then drops the module's log.
// Nothing without a service, or while another Fini is taking it down.
void Fini();

}  // namespace reVaduzor
