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
// Called outside every OnResult, it returns once no thread runs the library's code for the
// service, so that the host may unload the library right after it, requests outstanding or not
// (the command service's module stays loaded while the process lives: its threads serve it to
// the end). A process may also exit without it, with requests in flight, from any thread, also
// from inside OnResult: it exits with its own status, and no sink is called once exit has begun
// destroying the library's objects.
REVADUZOR_API void reVaduzorSvcFini();

}  // namespace reVaduzor
