/*
 * Turns a usage into its one-line text and back. Parsing is strict: exactly two unsigned decimal
 * numbers, with whitespace around them ignored.
 */
#include "UsageArithmetic.h"

#include <charconv>
#include <sstream>
#include <system_error>

namespace storagesvc {
namespace {

// Digits alone, within 64 bits.
bool ReadNumber(std::istream& in, std::uint64_t& value) {
    std::string word;
    if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A number too large for 64 bits sets error, so it is refused and not wrapped.
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string FormatUsage(const Usage& usage) {
    return std::to_string(usage.bytes) + " " + std::to_string(usage.files) + "\n";
}

bool ParseUsage(const std::string& text, Usage& usage) {
    std::istringstream in(text);
    // Filled apart, so the caller's usage stays unchanged when parsing fails; a third word is also
    // a failure.
    Usage read;
    std::string rest;
    if (!ReadNumber(in, read.bytes) || !ReadNumber(in, read.files) || (in >> rest)) return false;
    usage = read;
    return true;
}

}  // namespace storagesvc
