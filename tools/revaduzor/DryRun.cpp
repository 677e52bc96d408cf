/*
 * Reports planned steps in one of two ways, settled when the object is made: plain lines go out at
 * once, JSON steps are gathered until AddTo puts them in the result.
 */
#include "DryRun.h"

#include "Command.h"

namespace revaduzor_cli {

DryRun::DryRun(const Command& command) : json_(command.json()) {}

void DryRun::Would(const std::string& action, const std::string& path,
                   const std::string& newName) {
    if (!json_) {
        PrintLine("would " + action + " " + Quoted(path) +
                  (newName.empty() ? std::string() : " to " + Quoted(newName)));
        return;
    }
    JsonObject step;
    step.Add("action", action).Add("path", path);
    if (!newName.empty()) {
        step.Add("newName", newName);
    }
    steps_.push_back(std::move(step));
}

// Changes the caller's object and returns a reference to it, so a caller whose result is a local
// must return it by value.
JsonObject& DryRun::AddTo(JsonObject& result) const {
    result.Add("dryRun", true);
    if (json_) {
        result.Add("would", steps_);
    }
    return result;
}

}  // namespace revaduzor_cli
