// A tree's entries as the filters of the command line take them.
#pragma once

#include <cstdint>
#include <vector>

#include "FilterRules.h"
#include "Tree.h"

namespace revaduzor_cli {

// The files of entries filter takes and, when it is active, only the folders on their way (so
// a folder left with nothing is neither made nor listed); every entry when it is not. stored
// says whether entries come from the store (sizes and times as listed) or from here. now is
// the time ages are counted from.
std::vector<TreeEntry> Filtered(const Filter& filter, const std::vector<TreeEntry>& entries,
                                bool stored, std::int64_t now);

}  // namespace revaduzor_cli
