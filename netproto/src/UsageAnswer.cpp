/*
 * Writes and reads usage figures as one line of four words, bytes, files and the quota of each,
 * every word a decimal number or "none", as in "1024 3 none none".
 */
#include "netproto/UsageAnswer.h"

#include <charconv>
#include <sstream>
#include <system_error>

namespace netproto {
namespace {

std::string Figure(std::uint64_t value) {
    return value == UsageFigures::kNone ? "none" : std::to_string(value);
}

bool ReadFigure(std::istream& in, std::uint64_t& value) {
    std::string word;
    if (!(in >> word)) return false;
    if (word == "none") {
        value = UsageFigures::kNone;
        return true;
    }
    // Digits alone, within 64 bits.
    if (word.find_first_not_of("0123456789") != std::string::npos) return false;
    // Twenty digits can exceed 64 bits; from_chars then reports an error and the figure is
    // refused.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string FormatUsage(const UsageFigures& figures) {
    return Figure(figures.bytes) + " " + Figure(figures.files) + " " + Figure(figures.quotaBytes) +
           " " + Figure(figures.quotaFiles) + "\n";
}

bool ParseUsage(const std::string& text, UsageFigures& figures) {
    std::istringstream in(text);
    UsageFigures read;
    std::string rest;
    // A fifth word fails the whole text, and reading into `read` first leaves `figures` unchanged
    // on failure.
    if (!ReadFigure(in, read.bytes) || !ReadFigure(in, read.files) ||
        !ReadFigure(in, read.quotaBytes) || !ReadFigure(in, read.quotaFiles) || (in >> rest)) {
        return false;
    }
    figures = read;
    return true;
}

}  // namespace netproto
