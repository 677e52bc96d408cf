/*
 * Picks the step by ruling out cases in order: kind first, then size, then time; a file whose size
 * or time can't be told from the listing is stored again.
 */
#include "SyncDecision.h"

#include <optional>

#include "LastUpdate.h"

namespace revaduzor_cli {

SyncStep DecideSync(const TreeEntry& here, const TreeEntry* there, std::int64_t windowSeconds) {
    if (there && there->folder != here.folder) {
        return SyncStep::otherKind;
    }
    if (here.folder) {
        return there ? SyncStep::keepFolder : SyncStep::makeFolder;
    }
    if (!there || !there->sized || there->bytes != here.bytes) {
        return SyncStep::store;
    }
    const std::optional<std::int64_t> stored = ParseLastUpdate(there->lastUpdate);
    if (!stored) {
        return SyncStep::store;
    }
    // The smaller is taken from the larger, so the gap comes out positive whichever copy is newer:
    // 100 against 102 is 2 either way, up to date with a window of 2.
    const std::int64_t apart = *stored > here.modified ? *stored - here.modified
                                                       : here.modified - *stored;
    return apart <= windowSeconds ? SyncStep::upToDate : SyncStep::store;
}

}  // namespace revaduzor_cli
