// Every user's quota: the daemon's defaults (--quota-bytes, --quota-files) and the overrides
// of a small file, read at start and again on each Reload (SIGHUP). Each line of the file is
//     <app-id> <user-id> <bytes> <files> [<class>]
// where a figure of "-" is the default's and "none" is no limit; '#' starts a comment. Each
// quota has a class (the line's, "custom" when it names none; "default" for every other
// user), the only label the metrics give usage by. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <utility>

#include "storagesvc/Usage.h"

namespace storaged {

struct QuotaEntry {
    storagesvc::Quota quota;
    std::string quotaClass = "default";
};

class QuotaBook {
public:
    QuotaBook(storagesvc::Quota defaults, std::string file)
        : defaults_(defaults), file_(std::move(file)) {}

    // Reads the file anew (no file given: only the defaults). On a line it can't read it
    // keeps what it had, and `error` names the line; a missing file is one without lines.
    bool Reload(std::string& error);
    QuotaEntry For(const std::string& app, const std::string& user) const;
    const std::string& file() const { return file_; }

private:
    const storagesvc::Quota defaults_;
    const std::string file_;
    mutable std::shared_mutex mutex_;
    std::map<std::pair<std::string, std::string>, QuotaEntry> overrides_;  // guarded by mutex_
};

// The text of one figure: a number, "-" (the default's) or "none"; false for anything else.
bool ParseQuotaFigure(const std::string& text, std::uint64_t fallback, std::uint64_t& figure);

}  // namespace storaged
