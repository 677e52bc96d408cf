// Why requests failed on their way to a service, in words: the codes a task ends with
// (WYCmdSvcErrors.h) say what kind of failure it was, these say what the route ran into
// ("TLS: certificate not verified: ...", "the host name 'x' could not be resolved: ..."), and
// when it waits before sending a refused request again, for a host to show.
#pragma once

#include <cstdint>
#include <string>

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// The reason of the latest failure that ended a task with code (a CmdSvcError); empty when
// none has. Never holds a secret.
WYCMDSVC_API std::string wyCmdSvcLastFailure(std::int32_t code);

// The latest pause a route made before sending a refused request again ("too many requests
// for user u; retrying in 2 s"), and in serial its number, which grows by one with each;
// serial 0 and empty when none was made.
WYCMDSVC_API std::string wyCmdSvcLastPause(std::uint64_t& serial);

}  // namespace WYCmdSvr
