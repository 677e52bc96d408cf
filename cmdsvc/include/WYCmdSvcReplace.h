// Lets a host or a test put its own implementation of the command service in place of the one
// this library offers. Not part of what reVaduzor uses.
#pragma once

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// Makes service what wyCmdSvcGetService returns from now on, in place of the working one (null
// puts the working one back); returns the replacement it replaces, null for none. The caller keeps ownership and keeps service alive while it is in place.
WYCMDSVC_API IWYCmdService* wyCmdSvcReplaceService(IWYCmdService* service);

}  // namespace WYCmdSvr
