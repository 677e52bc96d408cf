/*
 * Turns size and age limits from the command line into numbers and tests files against them and
 * the name patterns. Both parsers split their text with LeadingNumber and scale the number by its
 * unit. Filter parses the limits once, when it is built, so a bad one is reported then, and
 * TakesFile afterwards only compares.
 */
#include "FilterRules.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ExitCode.h"

namespace revaduzor_cli {

namespace {

// The number that starts text, and what follows it; nullopt when none does.
std::optional<double> LeadingNumber(const std::string& text, std::string& rest) {
    // strtod alone would also accept leading spaces, a sign, "inf" and "nan"; asking for a digit
    // or a dot first keeps these out. A lone "." passes here but leaves end at the start, and so
    // is refused below.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    rest = end;
    return value;
}

// An empty text means that the flag sets no limit, which differs from "0", a limit of zero bytes.
std::optional<std::uint64_t> NeedBytes(const char* flag, const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> bytes = ParseByteCount(text);
    if (!bytes) {
        throw Failure(ExitCode::usage, std::string(flag) + " takes bytes such as 500, 10K, 1.5M "
                                       "or 2G, not '" + text + "'");
    }
    return bytes;
}

}  // namespace

std::optional<std::uint64_t> ParseByteCount(const std::string& text) {
    std::string unit;
    const std::optional<double> number = LeadingNumber(text, unit);
    if (!number) {
        return std::nullopt;
    }
    double scale = 1;
    if (!unit.empty()) {
        const std::string units = "KMGT";
        const std::size_t power = units.find(static_cast<char>(std::toupper(
            static_cast<unsigned char>(unit[0]))));
        const std::string tail = unit.substr(1);
        if (power != std::string::npos && (tail.empty() || tail == "B" || tail == "iB")) {
            // K, M, G and T are powers 0 to 3 in units, so "1.5M" has power 1, a scale of 2^20,
            // and gives 1572864 bytes. The first letter may be lower case, but the tail must be
            // exactly "B" or "iB".
            scale = std::ldexp(1.0, 10 * static_cast<int>(power + 1));
        } else if (unit != "B") {
            return std::nullopt;
        }
    }
    const double bytes = *number * scale;
    // Just under 2^64, as converting a double that the integer type can't hold is undefined. A
    // fraction of a byte is dropped.
    if (bytes >= 1.8e19) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(bytes);
}

std::optional<std::int64_t> ParseAge(const std::string& text) {
    std::string unit;
    const std::optional<double> number = LeadingNumber(text, unit);
    if (!number) {
        return std::nullopt;
    }
    const std::string units = "smhdw";
    const double seconds[] = {1, 60, 3600, 86400, 604800};
    double scale = 1;
    if (!unit.empty()) {
        const std::size_t at = units.find(unit);
        // The length is tested too because find also accepts longer pieces of units: "sm" would be
        // found at 0.
        if (unit.size() != 1 || at == std::string::npos) {
            return std::nullopt;
        }
        scale = seconds[at];
    }
    const double total = *number * scale;
    // Just under 2^63, for the same reason as in ParseByteCount. "1.5h" gives 5400.
    if (total >= 9e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(total);
}

Filter::Filter(const FilterOptions& given)
    : include_(given.include),
      exclude_(given.exclude),
      minSize_(NeedBytes("--min-size", given.minSize)),
      maxSize_(NeedBytes("--max-size", given.maxSize)) {
    if (!given.maxAge.empty()) {
        maxAge_ = ParseAge(given.maxAge);
        if (!maxAge_) {
            throw Failure(ExitCode::usage, "--max-age takes a time such as 90s, 10m, 2h, 3d or "
                                           "1w, not '" + given.maxAge + "'");
        }
    }
}

bool Filter::active() const {
    // The optionals are tested for being set, not for their value, so a limit of 0 counts as a
    // rule.
    return !include_.empty() || !exclude_.empty() || minSize_ || maxSize_ || maxAge_;
}

bool Filter::TakesFile(const std::string& relative, std::optional<std::uint64_t> bytes,
                       std::optional<std::int64_t> modified, std::int64_t now) const {
    // Has to come before the comparisons, which read *bytes without asking again.
    if ((minSize_ || maxSize_) && !bytes) {
        return false;
    }
    // Both limits are inclusive: with 10K as the minimum, a file of 10240 bytes is taken.
    if ((minSize_ && *bytes < *minSize_) || (maxSize_ && *bytes > *maxSize_)) {
        return false;
    }
    // A file exactly maxAge_ old still passes, and so does one dated after now, whose age is
    // negative.
    if (maxAge_ && (!modified || now - *modified > *maxAge_)) {
        return false;
    }
    for (const std::string& pattern : exclude_) {
        if (PatternMatches(pattern, relative)) {
            return false;
        }
    }
    for (const std::string& pattern : include_) {
        if (PatternMatches(pattern, relative)) {
            return true;
        }
    }
    return include_.empty();
}

}  // namespace revaduzor_cli
