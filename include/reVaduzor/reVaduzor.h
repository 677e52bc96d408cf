// The library's two entry points.
#pragma once

#include "reVaduzor/Export.h"
#include "reVaduzor/IYmStorage.h"

namespace reVaduzor {

// The one storage service of the process, created with its log on the first call. The pointer
// stays valid until reVaduzorSvcFini; do not delete it. Safe to call from any thread.
REVADUZOR_API IYmStorage* reVaduzorGetSvc();

// Closes the service at once, stops and releases every outstanding request, destroys the service
// and closes the log. Once it has returned no sink is called, and nothing that was outstanding is
// ever delivered. It may be called from inside OnResult: the service is then closed at once and
// destroyed as soon as that OnResult has returned. It does nothing when there is no service or
// another call is already taking it down. A later reVaduzorGetSvc starts over with a new service.
REVADUZOR_API void reVaduzorSvcFini();

}  // namespace reVaduzor
