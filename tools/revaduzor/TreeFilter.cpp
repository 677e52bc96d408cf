/*
 * Goes over the entries twice: first to pick files and note the folders above them, then to copy
 * out what was picked in the original order, since a folder comes before the files that decide
 * whether it stays.
 */
#include "TreeFilter.h"

#include <set>
#include <string>

#include "LastUpdate.h"

namespace revaduzor_cli {

std::vector<TreeEntry> Filtered(const Filter& filter, const std::vector<TreeEntry>& entries,
                                bool stored, std::int64_t now) {
    if (!filter.active()) {
        return entries;
    }
    std::set<std::string> onTheWay;
    std::vector<const TreeEntry*> files;
    for (const TreeEntry& entry : entries) {
        if (entry.folder) {
            continue;
        }
        // No value when the store's listing gave no usable size; the filter decides what that
        // means.
        const std::optional<std::uint64_t> bytes =
            !stored || entry.sized ? std::optional<std::uint64_t>(entry.bytes) : std::nullopt;
        const std::optional<std::int64_t> modified =
            stored ? ParseLastUpdate(entry.lastUpdate) : std::optional<std::int64_t>(entry.modified);
        if (filter.TakesFile(entry.relative, bytes, modified, now)) {
            files.push_back(&entry);
            // sub/deeper/a.txt adds sub and sub/deeper.
            for (std::size_t slash = entry.relative.find('/'); slash != std::string::npos;
                 slash = entry.relative.find('/', slash + 1)) {
                onTheWay.insert(entry.relative.substr(0, slash));
            }
        }
    }
    std::vector<TreeEntry> taken;
    std::size_t file = 0;
    for (const TreeEntry& entry : entries) {
        // files holds addresses within entries in the same order, so one cursor finds each taken
        // file by comparing addresses.
        if (entry.folder ? onTheWay.count(entry.relative) != 0
                         : file < files.size() && files[file] == &entry) {
            taken.push_back(entry);
        }
        if (!entry.folder && file < files.size() && files[file] == &entry) {
            ++file;
        }
    }
    return taken;
}

}  // namespace revaduzor_cli
