// The process-wide command service reference. Set by every Initialize (null included), read by
// Advise, Unadvise and DispatchRequest, never cleared, so it outlives the service object.
#pragma once

#include "WYCmdSvc.h"

namespace reVaduzor {

WYCmdSvr::IWYCmdService* CommandService();
void SetCommandService(WYCmdSvr::IWYCmdService* service);

}  // namespace reVaduzor
