/*
 * Keeps per-user quotas from a text file and answers lookups from them. Reload parses into a map
 * of its own and swaps it in at the end, so For sees either the old set or the new one, and a bad
 * line changes nothing.
 */
#include "QuotaBook.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

namespace storaged {

// Empty text fails in from_chars, so a line that lacks a figure is refused. 18446744073709551616
// is one past 64 bits and fails too.
bool ParseQuotaFigure(const std::string& text, std::uint64_t fallback, std::uint64_t& figure) {
    if (text == "-") {
        figure = fallback;
        return true;
    }
    if (text == "none") {
        figure = storagesvc::kUnlimited;
        return true;
    }
    // Digits alone, within 64 bits.
    if (text.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), figure);
    return error == std::errc() && end == text.data() + text.size();
}

namespace {

// A class is a metric's label: a short plain word.
bool IsClassName(const std::string& name) {
    return !name.empty() && name.size() <= 32 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
               std::string::npos;
}

}  // namespace

bool QuotaBook::Reload(std::string& error) {
    std::map<std::pair<std::string, std::string>, QuotaEntry> read;
    std::ifstream in(file_);
    std::string line;
    for (int number = 1; !file_.empty() && std::getline(in, line); ++number) {
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string app, user, bytes, files, quotaClass, extra;
        if (!(words >> app)) continue;  // blank
        QuotaEntry entry;
        words >> user >> bytes >> files >> quotaClass >> extra;
        // For example, "a u - none" gives the default bytes, unlimited files and class "custom".
        entry.quotaClass = quotaClass.empty() ? "custom" : quotaClass;
        // A sixth word lands in `extra` and refuses the line, rather than being silently ignored.
        if (user.empty() || !extra.empty() || !IsClassName(entry.quotaClass) ||
            !ParseQuotaFigure(bytes, defaults_.bytes, entry.quota.bytes) ||
            !ParseQuotaFigure(files, defaults_.files, entry.quota.files)) {
            error = file_ + ":" + std::to_string(number) +
                    ": not <app-id> <user-id> <bytes> <files> [<class>]; the quotas stay as they were";
            return false;
        }
        // When a user has several lines, the last one wins.
        read[{app, user}] = entry;
    }
    // Locked only for the swap, so lookups never wait for file reading.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    overrides_ = std::move(read);
    return true;
}

QuotaEntry QuotaBook::For(const std::string& app, const std::string& user) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = overrides_.find({app, user});
    // Returns a copy, which stays valid after a later Reload replaces the map.
    if (found != overrides_.end()) return found->second;
    QuotaEntry entry;
    entry.quota = defaults_;
    return entry;
}

}  // namespace storaged
