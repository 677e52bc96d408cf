// Why settings that were read without fault still can't carry a request: a route that is
// none of the known ones, and for the network route its endpoint and key file, each problem
// naming the setting, where it came from and the file or value.
#pragma once

#include <vector>

#include "Settings.h"

namespace wycmdsvc {

// The problems found now (the key file is looked at as the route would read it); empty when
// none is. The problems found while reading are in settings.problems, not repeated here.
std::vector<WYCmdSvr::SettingsProblem> CheckSettings(const Settings& settings);

}  // namespace wycmdsvc
