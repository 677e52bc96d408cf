// Why the command service finds its settings unusable (error 1007): it reports each problem
// itself, naming the setting, where it came from and the file or value; the tool says them
// in its own words for what came from its flags.
#pragma once

#include <string>

#include "Settings.h"

namespace revaduzor_cli {

// Every problem the command service reports now, joined by "; "; empty when none is.
std::string ExplainUnusableSettings(const Settings& settings);

// Whom the key was checked for when authentication is refused (error 1005): the user id and
// app id sent, and where the user id came from when no one gave it.
std::string ExplainAuthenticationRefused(const Settings& settings);

// A warning when the network route's key file may be read by others than its owner, as is
// usual for a private key; empty when it may not (or another route is in effect).
std::string WarnOfOpenKeyFile(const Settings& settings);

}  // namespace revaduzor_cli
