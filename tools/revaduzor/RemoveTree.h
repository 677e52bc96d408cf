// delete -r and purge: a folder of the store with everything beneath it.
#pragma once

#include <string>

#include "Output.h"

namespace revaduzor_cli {

class Command;
class Session;
struct TreeOptions;

// Deletes every file beneath path, then removes its folders, deepest first, and path itself;
// a path that names a file is deleted alone. Up to options.jobs requests at once; a failure
// is named and the rest goes on, and the first one is thrown at the end. name is the
// subcommand, as messages and the result name it.
JsonObject RemoveTree(Command& command, Session& session, const std::string& path,
                      const TreeOptions& options, const std::string& name);

}  // namespace revaduzor_cli
