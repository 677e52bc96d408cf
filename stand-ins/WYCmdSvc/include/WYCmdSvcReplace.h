// Lets a host or a test put its own implementation of the command service in place of the one
// this library offers. Not part of what reVaduzor uses.
#pragma once

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// Makes service what wyCmdSvcGetService returns from now on (null for none); returns the
// service it replaces. The caller keeps ownership and keeps service alive while it is in place.
WYCMDSVC_API IWYCmdService* wyCmdSvcReplaceService(IWYCmdService* service);

}  // namespace WYCmdSvr
