// Where a single-file get or put lands when its destination names a folder, as cp does it:
// `put f /a/` stores /a/f, `get /a/f .` writes ./f.
#pragma once

#include <optional>
#include <string>

namespace revaduzor_cli {

// The store path a put of local source to dest writes: dest, or when dest ends in '/' or '\'
// the source's own name in that folder. nullopt when that name is wanted and source has none
// (standard input, a path ending in a separator). separators are the local ones.
std::optional<std::string> StoreTarget(const std::string& source, const std::string& dest,
                                       const std::string& separators);

// The local file a get of store path writes: output, or when output is a folder (isFolder,
// ".", "..", or ending in one of separators) the file's own name in it, joined with the
// first of separators. nullopt when that name is wanted and path has none.
std::optional<std::string> LocalTarget(const std::string& path, const std::string& output,
                                       bool isFolder, const std::string& separators);

}  // namespace revaduzor_cli
