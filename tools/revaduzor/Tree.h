// Trees of files: a local folder and a folder of the store walked to their files and
// folders, each named by its path relative to the walk's top with '/' between names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Session.h"

namespace revaduzor_cli {

class Command;

// A path as the service compares it: '/' separators, one leading, none trailing.
std::string Canonical(const std::string& path);

// The entries of a listing of folder, without the header item alone that an empty folder
// comes back as.
std::vector<const Item*> ListedEntries(const Reply& reply, const std::string& folder);

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970; nullopt when it is not that.
std::optional<std::int64_t> ParseLastUpdate(const std::string& text);

struct TreeEntry {
    std::string relative;  // "sub/a.txt"
    bool folder = false;
    std::uint64_t bytes = 0;     // local files only
    std::int64_t modified = 0;   // local entries only
    std::string lastUpdate;      // store entries only
};

// Every folder and file beneath top, sorted by path, so a folder comes before what it holds.
// Throws Failure when top is no folder or a folder can't be read; other entries (devices,
// links to folders) are left out with a message.
std::vector<TreeEntry> WalkLocal(const Command& command, const std::string& top);

// The same for a folder of the store, listing up to parallel folders at once; nullopt when
// top does not exist and missingIsEmpty.
std::optional<std::vector<TreeEntry>> WalkRemote(const Command& command, Session& session,
                                                 const std::string& top, int parallel,
                                                 bool missingIsEmpty);

// relative below a local folder, with the platform's separator; below a store folder.
std::string LocalPath(const std::string& top, const std::string& relative);
std::string RemotePath(const std::string& top, const std::string& relative);

}  // namespace revaduzor_cli
