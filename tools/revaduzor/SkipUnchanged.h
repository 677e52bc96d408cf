// put -r and get -r leave alone the files the other side holds with the same size and time,
// as sync decides, unless --ignore-times.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Tree.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {

class Command;
class Session;

// The files of files (below local) to store in the folder remote that it does not hold
// already with the same size and time; the others are counted in skipped, and named with -v.
std::vector<const TreeEntry*> ChangedHere(Command& command, Session& session,
                                          const std::string& remote,
                                          const std::vector<const TreeEntry*>& files,
                                          const TreeOptions& options, std::size_t& skipped);

// The same for files of the store to fetch below the local folder local: those whose local
// copy is not of the same size and time.
std::vector<const TreeEntry*> ChangedThere(const Command& command, const std::string& local,
                                           const std::vector<const TreeEntry*>& files,
                                           const TreeOptions& options, std::size_t& skipped);

}  // namespace revaduzor_cli
