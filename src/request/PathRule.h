// The path rule for the storage operations, which must leave the caller's strings alone and copy
// a path only when the rule rewrites it. Reads no state; any thread.
#pragma once

#include <string>
#include <string_view>

namespace reVaduzor {

enum class PathCheck { Rejected, Unchanged, Rewritten };

// Tests the path: Rejected if it holds ":" or "%", Rewritten if the rule would change it.
PathCheck CheckPath(const std::string& path);

// Turns backslashes into slashes and every run of slashes into one, in place.
void RewritePath(std::string& path);

// The whole rule in place: false, with path unchanged, when it is rejected.
bool ApplyPathRule(std::string& path);

// One path argument after the rule. Refers to the caller's string, so it must not outlive it.
class RuledPath {
public:
    explicit RuledPath(const std::string& path);
    RuledPath(const RuledPath&) = delete;
    RuledPath& operator=(const RuledPath&) = delete;

    bool Accepted() const { return accepted_; }
    // The path to write: the caller's own text when the rule changes nothing.
    std::string_view Text() const { return text_; }

private:
    std::string copy_;
    std::string_view text_;
    bool accepted_;
};

}  // namespace reVaduzor
