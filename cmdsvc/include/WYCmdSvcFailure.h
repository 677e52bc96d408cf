// Why the latest request that failed on its way to a service failed, in words: the codes a
// task ends with (WYCmdSvcErrors.h) say what kind of failure it was, this says what the route
// ran into ("TLS: certificate not verified: ...", "resolve host: Host not found"), for a host
// to show beside the code.
#pragma once

#include <string>

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// The reason of the latest failure any route of this process reported; empty when none has
// failed. Never holds a secret.
WYCMDSVC_API std::string wyCmdSvcLastFailure();

}  // namespace WYCmdSvr
