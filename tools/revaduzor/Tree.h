// Trees of files: a local folder and a folder of the store walked to their files and
// folders, each named by its path relative to the walk's top with '/' between names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LastUpdate.h"
#include "Session.h"

namespace revaduzor_cli {

class Command;

// A path as the service compares it: '/' separators, one leading, none trailing.
std::string Canonical(const std::string& path);

// The entries of a listing of folder, without the header item alone that an empty folder
// comes back as.
std::vector<const Item*> ListedEntries(const Reply& reply, const std::string& folder);

struct TreeEntry {
    std::string relative;  // "sub/a.txt"
    bool folder = false;
    std::uint64_t bytes = 0;     // a local file's; a store file's when sized
    bool sized = false;          // the listing gave the store file's size
    std::int64_t modified = 0;   // local entries only
    std::string lastUpdate;      // store entries only
};

// A local tree and the folders beneath that could not be read, each named on standard
// error: what they hold is missing from entries.
struct LocalTree {
    std::vector<TreeEntry> entries;
    std::vector<std::string> unreadable;
    // Whether relative is an unreadable folder or lies beneath one.
    bool Unread(const std::string& relative) const;
};

// Every folder and file beneath top, sorted by path, so a folder comes before what it holds.
// Throws Failure when top is no folder or can't be read; other entries (devices, links to
// folders) are left out with a message.
LocalTree WalkLocal(const Command& command, const std::string& top);

// A store tree and how many listed names were refused (each named on standard error).
struct RemoteTree {
    std::vector<TreeEntry> entries;
    std::size_t refused = 0;
};

// The same for a folder of the store, listing up to parallel folders at once; nullopt when
// top does not exist and missingIsEmpty. A listed name that would lead elsewhere is left out.
std::optional<RemoteTree> WalkRemote(const Command& command, Session& session,
                                     const std::string& top, int parallel, bool missingIsEmpty);

// relative below a local folder, with the platform's separator; below a store folder.
std::string LocalPath(const std::string& top, const std::string& relative);
std::string RemotePath(const std::string& top, const std::string& relative);

}  // namespace revaduzor_cli
