/*
 * Matches two entry lists by relative path and reports where they disagree. Each local entry is
 * judged by DecideSync, so the verdict is the one sync would reach, and Why puts it into words; a
 * second pass over the store's entries finds the names with no local counterpart. Results gather
 * in a map by name, which merges both passes in path order.
 */
#include "TreeComparison.h"

#include <map>

#include "LastUpdate.h"
#include "SyncDecision.h"

namespace revaduzor_cli {

namespace {

// Tests in the order of DecideSync, so that the reason given is the one that decided; called only
// for names that differ, which leaves the time as the last possible reason.
std::string Why(const TreeEntry& here, const TreeEntry& there) {
    if (here.folder != there.folder) {
        return here.folder ? "a folder here, a file in the store"
                           : "a file here, a folder in the store";
    }
    if (!there.sized) {
        return "size " + std::to_string(here.bytes) + " here, not listed in the store";
    }
    if (there.bytes != here.bytes) {
        return "size " + std::to_string(here.bytes) + " here, " + std::to_string(there.bytes) +
               " in the store";
    }
    const std::string stored = there.lastUpdate.empty() ? "none" : there.lastUpdate;
    return "time " + FormatLastUpdate(here.modified) + " here, " + stored + " in the store";
}

}  // namespace

const char* KindName(Difference::Kind kind) {
    switch (kind) {
    case Difference::Kind::missing: return "missing";
    case Difference::Kind::extra: return "extra";
    case Difference::Kind::differs: return "differs";
    }
    return "";
}

std::vector<Difference> CompareTrees(const std::vector<const TreeEntry*>& here,
                                     const std::vector<const TreeEntry*>& there,
                                     std::int64_t windowSeconds) {
    std::map<std::string, const TreeEntry*> stored;
    for (const TreeEntry* entry : there) {
        stored[entry->relative] = entry;
    }
    std::map<std::string, Difference> found;
    std::map<std::string, bool> local;
    for (const TreeEntry* entry : here) {
        local[entry->relative] = true;
        const auto match = stored.find(entry->relative);
        const TreeEntry* other = match == stored.end() ? nullptr : match->second;
        const SyncStep step = DecideSync(*entry, other, windowSeconds);
        // A folder with no counterpart is passed over here; its files are reported one by one.
        if (!other && !entry->folder) {
            found[entry->relative] = {Difference::Kind::missing, entry->relative, ""};
        } else if (other && (step == SyncStep::store || step == SyncStep::otherKind)) {
            found[entry->relative] = {Difference::Kind::differs, entry->relative,
                                      Why(*entry, *other)};
        }
    }
    for (const TreeEntry* entry : there) {
        // Looks in local rather than found, since names that agree are not in found.
        if (!entry->folder && local.count(entry->relative) == 0) {
            found[entry->relative] = {Difference::Kind::extra, entry->relative, ""};
        }
    }
    std::vector<Difference> differences;
    for (auto& [name, difference] : found) {
        differences.push_back(std::move(difference));
    }
    return differences;
}

}  // namespace revaduzor_cli
