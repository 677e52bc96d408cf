// Shell completion for the tool, written from its command table: subcommands, then each
// one's options; arguments complete as local files (store paths have no completion).
#pragma once

#include <string>
#include <vector>

#include "CommandTable.h"

namespace revaduzor_cli {

// The script for shell ("bash", "zsh" or "fish"); empty for another shell. version goes in
// its first line.
std::string CompletionScript(const std::string& shell, const std::vector<CommandEntry>& table,
                             const std::string& version);

}  // namespace revaduzor_cli
