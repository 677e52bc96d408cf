// Asks the daemon the settings name for the user's usage and quota (the usage route of
// netproto/UsageAnswer.h), signed with the user's key as any request is. Blocks until the
// answer, or the time-out.
#pragma once

#include <string>

#include "Settings.h"
#include "netproto/UsageAnswer.h"

namespace revaduzor_cli {

// Throws Failure: settings (not the network route, no endpoint or key), authentication, or
// transport when the daemon can't tell.
netproto::UsageFigures AskUsage(const Settings& settings);

// "user U is over its quota: X of Y used", by the part that is over (bytes, else files).
std::string OverQuotaMessage(const std::string& userId, const netproto::UsageFigures& figures);

}  // namespace revaduzor_cli
