// What check reports: the files of a local tree and of a store folder that don't agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tree.h"

namespace revaduzor_cli {

struct Difference {
    enum class Kind { missing, extra, differs } kind = Kind::missing;
    std::string relative;
    std::string why;  // for differs: "size 3 here, 5 in the store" and the like
};

// "missing", "extra" or "differs".
const char* KindName(Difference::Kind kind);

// here and there sorted by relative path, as the walks give them. A file here and not there
// is missing, one there and not here extra, one in both that sync would store again (by
// size, or a time more than windowSeconds apart) differs, and so does a name that is a file
// on one side and a folder on the other. Folders in both, or on one side only, are no
// difference: what they hold is.
std::vector<Difference> CompareTrees(const std::vector<const TreeEntry*>& here,
                                     const std::vector<const TreeEntry*>& there,
                                     std::int64_t windowSeconds);

}  // namespace revaduzor_cli
