// What --dry-run would do, one step at a time: printed as "would ..." lines on standard
// output, or with --json kept for the one JSON object the command prints.
#pragma once

#include <string>
#include <vector>

#include "Output.h"

namespace revaduzor_cli {

class Command;

class DryRun {
public:
    explicit DryRun(const Command& command);

    // One step: action ("delete", "rename", "make folder", "remove folder") on path; newName
    // for a rename.
    void Would(const std::string& action, const std::string& path,
               const std::string& newName = "");

    // result with "dryRun": true and, under --json, the steps as "would": [{action, path}].
    JsonObject& AddTo(JsonObject& result) const;

private:
    bool json_;
    std::vector<JsonObject> steps_;
};

}  // namespace revaduzor_cli
