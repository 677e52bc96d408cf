// Which entries of a tree a command takes: --include/--exclude patterns, --min-size/--max-size
// and --max-age, as given on its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FilterPattern.h"

namespace revaduzor_cli {

// "100", "10K", "1.5M", "2G" (units of 1024; a trailing B or iB is allowed) as bytes; nullopt
// for anything else.
std::optional<std::uint64_t> ParseByteCount(const std::string& text);
// "90", "90s", "10m", "2h", "3d", "1w" as seconds; nullopt for anything else.
std::optional<std::int64_t> ParseAge(const std::string& text);

// What the command line gave.
struct FilterOptions {
    std::vector<std::string> include, exclude;
    std::string minSize, maxSize, maxAge;
};

class Filter {
public:
    Filter() = default;
    // Throws Failure (usage) for a size or an age that can't be read.
    explicit Filter(const FilterOptions& given);

    // Whether any rule was given: then folders are taken only for the files they lead to.
    bool active() const;
    // Whether a file is taken: its size and age within the limits (a size or time that is not
    // known passes no limit), and then the first pattern that matches it decides, every
    // --exclude tried before any --include; with --include given, a file no pattern matches
    // is left out.
    bool TakesFile(const std::string& relative, std::optional<std::uint64_t> bytes,
                   std::optional<std::int64_t> modified, std::int64_t now) const;

private:
    std::vector<std::string> include_, exclude_;
    std::optional<std::uint64_t> minSize_, maxSize_;
    std::optional<std::int64_t> maxAge_;
};

}  // namespace revaduzor_cli
