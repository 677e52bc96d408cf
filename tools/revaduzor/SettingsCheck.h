// Why the command service finds its settings unusable (error 1007), which it does not say
// itself: the same settings checked again by its rules, each fault naming the setting, where
// it came from and the file or value.
#pragma once

#include <string>

#include "Settings.h"

namespace revaduzor_cli {

// Every fault found, joined by "; "; empty when none is.
std::string ExplainUnusableSettings(const Settings& settings);

}  // namespace revaduzor_cli
