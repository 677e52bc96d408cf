// The library's two entry points.
#pragma once

#include "reVaduzor/Export.h"
#include "reVaduzor/IYmStorage.h"

namespace reVaduzor {

// The one storage service of the process, created with its log on the first call. The pointer
// stays valid until reVaduzorSvcFini; do not delete it. Safe to call from any thread.
REVADUZOR_API IYmStorage* reVaduzorGetSvc();

// Stops and releases every outstanding request, destroys the service and closes the log. Call it
// once no other call into the library is under way and no replies are expected; it does nothing
// when there is no service. A later reVaduzorGetSvc starts over with a new service.
REVADUZOR_API void reVaduzorSvcFini();

}  // namespace reVaduzor
