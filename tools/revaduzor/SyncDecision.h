// What sync does with one local entry, given what the store holds under its name.
#pragma once

#include <cstdint>

#include "Tree.h"

namespace revaduzor_cli {

enum class SyncStep {
    store,       // a file missing in the store, or not the same there
    upToDate,    // a file of the same size and time, within the window
    makeFolder,  // a folder missing in the store
    keepFolder,  // a folder there already
    otherKind,   // the store has a folder where here is a file, or the reverse
};

// here: a local entry; there: the store's entry of that name, or null. A file is up to date
// only when the listing gives its size and a time, the size is the local one, and the times
// differ by at most windowSeconds (for clocks coarser than a second).
SyncStep DecideSync(const TreeEntry& here, const TreeEntry* there, std::int64_t windowSeconds);

}  // namespace revaduzor_cli
