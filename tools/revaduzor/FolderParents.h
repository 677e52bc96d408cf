// make-folder -p: a folder and every folder on its way, as mkdir -p.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace revaduzor_cli {

class Command;
class DryRun;
class Session;

// The folders from the disk's top down to path, path last: "/a/b" gives "/a", "/a/b".
std::vector<std::string> FoldersOnTheWay(const std::string& path);

// Makes each folder of FoldersOnTheWay(path) in turn; one that exists already is fine, but a
// file of path's name is not. Returns how many it made (with plan, would make).
std::size_t MakeFolderWithParents(Command& command, Session& session, const std::string& path,
                                  DryRun* plan);

}  // namespace revaduzor_cli
