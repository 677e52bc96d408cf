/*
 * Walks a local folder or a folder of the store into a flat list of entries sorted by relative
 * path, and converts between the path forms the two sides use. Both walks start from the empty
 * relative path, which stands for the top itself, and add sub-folders to a queue as they find
 * them. The local walk reads one folder after another, while the store walk turns each folder into
 * a job whose reply adds further jobs to the running batch. Relative paths use '/' on both sides,
 * so entries of the two walks can be compared by name, and LocalPath and RemotePath turn them back
 * into full paths.
 */
#include "Tree.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

#include "Batch.h"
#include "Command.h"
#include "Platform.h"
#include "Progress.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

// Builds the path behind a leading '/', turning '\' into '/' and dropping a separator that follows
// another: "a\b//c/" becomes "/a/b/c", and an empty path becomes "/".
std::string Canonical(const std::string& path) {
    std::string out = "/";
    for (const char c : path) {
        const char separator = c == '\\' ? '/' : c;
        if (separator != '/' || out.back() != '/') {
            out += separator;
        }
    }
    // The size test keeps the root, whose only character is the separator.
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// The pointers lead into reply.items, so the reply must outlive them and its items must not move.
std::vector<const Item*> ListedEntries(const Reply& reply, const std::string& folder) {
    std::vector<const Item*> entries;
    for (const Item& item : reply.items) {
        // Only an item that is alone is compared with the folder; in a longer listing each item is
        // kept.
        if (!(reply.items.size() == 1 && Canonical(item.path) == Canonical(folder))) {
            entries.push_back(&item);
        }
    }
    return entries;
}

// For "1970-01-02T00:00:01Z" the year counted from March is 1969, era is 4, yearOfEra 369,
// dayOfYear 307 and dayOfEra 135081, which makes 1 day and a result of 86401.
std::optional<std::int64_t> ParseLastUpdate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    // The length test rejects trailing text, which sscanf would ignore. A second of 60 is let
    // through for leap seconds and counts as the start of the next minute.
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
        return std::nullopt;
    }
    // Days from 1970-01-01 to the civil date, in the proleptic Gregorian calendar.
    const int year = y - (mo <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
    // era -1, not 0.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // The fraction gives the days before the month, counted from March: April is month 1, and (153
    // + 2) / 5 is 31.
    const int dayOfYear = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

// An empty top gets no separator, so the result stays relative and does not turn into a path from
// the root.
std::string LocalPath(const std::string& top, const std::string& relative) {
    std::string path = top;
    if (relative.empty()) {
        return path;
    }
    if (!path.empty() && path.back() != '/' && path.back() != platform::DirSeparator()) {
        path += platform::DirSeparator();
    }
    // Only relative is converted; top stays as the user wrote it.
    for (const char c : relative) {
        path += c == '/' ? platform::DirSeparator() : c;
    }
    return path;
}

std::string RemotePath(const std::string& top, const std::string& relative) {
    const std::string base = Canonical(top);
    if (relative.empty()) {
        return base;
    }
    // The root already is the separator, so it is dropped here: "/" and "a" give "/a", "x/" and
    // "a/b" give "/x/a/b".
    return (base == "/" ? "" : base) + "/" + relative;
}

std::vector<TreeEntry> WalkLocal(const Command& command, const std::string& top) {
    if (!platform::IsLocalFolder(top)) {
        throw Failure(ExitCode::localFile, Quoted(top) + " is no folder");
    }
    std::vector<TreeEntry> found;
    // The empty path queues the top itself, which is walked but not added to the result.
    std::deque<std::string> folders{""};
    while (!folders.empty()) {
        const std::string relative = folders.front();
        folders.pop_front();
        const std::string path = LocalPath(top, relative);
        const auto entries = platform::ListLocalFolder(path);
        if (!entries) {
            throw Failure(ExitCode::localFile, "cannot read the folder " + Quoted(path));
        }
        for (const platform::LocalEntry& entry : *entries) {
            const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
            // Skipped before it is recorded or queued, so the walk does not descend into it.
            if (entry.kind == platform::LocalEntry::Kind::other) {
                command.Tell("left out " + Quoted(LocalPath(top, name)) +
                             ": no regular file or folder");
                continue;
            }
            TreeEntry tree;
            tree.relative = name;
            tree.folder = entry.kind == platform::LocalEntry::Kind::folder;
            tree.bytes = entry.bytes;
            tree.modified = entry.modified;
            found.push_back(tree);
            if (tree.folder) {
                folders.push_back(name);
            }
        }
    }
    // A folder's path is a prefix of what it holds and so sorts first, but its contents need not
    // follow at once: "a-b" comes between "a" and "a/x".
    std::sort(found.begin(), found.end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.relative < b.relative;
    });
    return found;
}

std::optional<std::vector<TreeEntry>> WalkRemote(const Command& command, Session& session,
                                                 const std::string& top, int parallel,
                                                 bool missingIsEmpty) {
    const std::string base = Canonical(top);
    auto found = std::make_shared<std::vector<TreeEntry>>();
    bool missing = false;
    // Grows while RunBatch works through it, since a reply's done calls list; push_back on a deque
    // leaves references to its elements valid.
    std::deque<Job> jobs;
    // Lists one folder and adds a job for each sub-folder it holds.
    std::function<void(const std::string&)> list = [&](const std::string& relative) {
        const std::string folder = RemotePath(base, relative);
        Job job;
        job.send = [&command, &session, folder] {
            return session.storage().ListFolder(command.settings().diskId,
                                                command.Remote(folder));
        };
        // The walk's own variables are captured by reference, as they last until the batch is
        // over; folder and relative belong to one call of list and are copied.
        job.done = [&, folder, relative](Reply& reply) {
            // Only the top may be missing. A sub-folder that is gone by the time it is listed goes
            // to Check like any other failure.
            if (relative.empty() && missingIsEmpty &&
                reply.Status() == static_cast<int>(storagesvc::Status::notFound)) {
                missing = true;
                return;
            }
            Command::Check(reply, "list " + Quoted(folder));
            const std::string prefix = folder == "/" ? "/" : folder + "/";
            for (const Item* item : ListedEntries(reply, folder)) {
                const std::string path = Canonical(item->path);
                // The entry must lie strictly beneath the folder: for "/a", "/a/b" passes, while
                // "/ab" and "/a" itself are refused. The substr below relies on this prefix.
                if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
                    throw Failure(ExitCode::serviceStatus,
                                  "list " + Quoted(folder) + ": an entry outside it, " + Quoted(path));
                }
                TreeEntry entry;
                entry.relative =
                    (relative.empty() ? "" : relative + "/") + path.substr(prefix.size());
                // A disk id of 0 is what marks a folder in a listing.
                entry.folder = item->diskId == 0;
                entry.lastUpdate = item->lastUpdate;
                found->push_back(entry);
                if (entry.folder) {
                    list(entry.relative);
                }
            }
        };
        jobs.push_back(std::move(job));
    };
    // Queues the listing of the top; the rest of the walk grows from its reply.
    list("");
    Progress quiet(false, "list");
    RunBatch(command, session, jobs, parallel, quiet, false, false);
    // Lets the caller tell a missing top from an empty one, which gives an empty vector.
    if (missing) {
        return std::nullopt;
    }
    std::sort(found->begin(), found->end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.relative < b.relative;
    });
    return *found;
}

}  // namespace revaduzor_cli
