/*
 * Walks a local folder and a store folder into the same kind of entry list, so that the two can be
 * matched by relative path. WalkLocal reads folders one after another from a queue; WalkRemote
 * sends a listing job for each folder, and each reply adds the jobs for the sub-folders it names.
 * Names are joined with / while walking, and LocalPath and RemotePath turn them back into full
 * paths. Both lists end sorted, which puts a folder before what it holds; callers rely on that.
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
#include "StoreNames.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

// Starting with / swallows leading separators, and a separator after another is dropped:
// docs\a//b/ becomes /docs/a/b. An empty path gives /, which the size check keeps from being cut
// to nothing.
std::string Canonical(const std::string& path) {
    std::string out = "/";
    for (const char c : path) {
        const char separator = c == '\\' ? '/' : c;
        if (separator != '/' || out.back() != '/') {
            out += separator;
        }
    }
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// The pointers lead into reply.items, so they hold only as long as reply does. The header is told
// by being the single item and having the folder's own path; a single real entry has another path
// and stays.
std::vector<const Item*> ListedEntries(const Reply& reply, const std::string& folder) {
    std::vector<const Item*> entries;
    for (const Item& item : reply.items) {
        if (!(reply.items.size() == 1 && Canonical(item.path) == Canonical(folder))) {
            entries.push_back(&item);
        }
    }
    return entries;
}

bool LocalTree::Unread(const std::string& relative) const {
    for (const std::string& folder : unreadable) {
        // The character after the prefix has to be /, so that an unreadable sub covers sub/a but
        // not subway.
        if (relative == folder ||
            (relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
             relative[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

std::string LocalPath(const std::string& top, const std::string& relative) {
    std::string path = top;
    if (relative.empty()) {
        return path;
    }
    // No separator is added after one already there, nor to an empty top, which would turn a
    // relative path into one from the root.
    if (!path.empty() && path.back() != '/' && path.back() != platform::DirSeparator()) {
        path += platform::DirSeparator();
    }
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
    // The root becomes an empty string first: / and a give /a, not //a.
    return (base == "/" ? "" : base) + "/" + relative;
}

LocalTree WalkLocal(const Command& command, const std::string& top) {
    if (!platform::IsLocalFolder(top)) {
        throw Failure(ExitCode::localFile, Quoted(top) + " is no folder");
    }
    LocalTree tree;
    std::vector<TreeEntry>& found = tree.entries;
    std::deque<std::string> folders{""};
    while (!folders.empty()) {
        const std::string relative = folders.front();
        folders.pop_front();
        const std::string path = LocalPath(top, relative);
        const auto entries = platform::ListLocalFolder(path);
        // Only an unreadable top ends the walk; a folder beneath it is noted in unreadable, while
        // its own entry, added when its parent was read, stays in the list.
        if (!entries) {
            if (relative.empty()) {
                throw Failure(ExitCode::localFile, "cannot read the folder " + Quoted(path));
            }
            // The rest of the tree goes on; the caller fails once it is done.
            PrintMessage("cannot read the folder " + Quoted(path) + "; nothing beneath it is taken");
            tree.unreadable.push_back(relative);
            continue;
        }
        for (const platform::LocalEntry& entry : *entries) {
            const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (entry.kind == platform::LocalEntry::Kind::other) {
                command.Tell("left out " + Quoted(LocalPath(top, name)) +
                             (entry.danglingLink ? ": a symbolic link to nothing"
                                                 : ": no regular file or folder"));
                continue;
            }
            TreeEntry local;
            local.relative = name;
            local.folder = entry.kind == platform::LocalEntry::Kind::folder;
            local.bytes = entry.bytes;
            local.modified = entry.modified;
            found.push_back(local);
            if (local.folder) {
                folders.push_back(name);
            }
        }
    }
    // A name sorts before any longer one it begins, so a comes before a/b; but a-b falls between
    // the two, so a folder's contents need not follow it directly.
    std::sort(found.begin(), found.end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.relative < b.relative;
    });
    return tree;
}

std::optional<RemoteTree> WalkRemote(const Command& command, Session& session,
                                     const std::string& top, int parallel, bool missingIsEmpty) {
    const std::string base = Canonical(top);
    RemoteTree tree;
    std::vector<TreeEntry>* found = &tree.entries;
    bool missing = false;
    // A deque, because done handlers append jobs while the batch runs, and appending leaves
    // references to the jobs already there valid.
    std::deque<Job> jobs;
    // Lists one folder and adds a job for each sub-folder it holds.
    std::function<void(const std::string&)> list = [&](const std::string& relative) {
        const std::string folder = RemotePath(base, relative);
        Job job;
        job.what = "list " + Quoted(folder);
        job.send = [&command, &session, folder] {
            return session.storage().ListFolder(command.settings().diskId,
                                                command.Remote(folder));
        };
        // folder and relative are copied, as this call of list is over when the reply comes; the
        // rest lives in WalkRemote until RunBatch is done.
        job.done = [&, folder, relative](Reply& reply) {
            // Only the top may be missing; not found for a sub-folder goes to Check like other
            // statuses.
            if (relative.empty() && missingIsEmpty &&
                reply.Status() == static_cast<int>(storagesvc::Status::notFound)) {
                missing = true;
                return;
            }
            Command::Check(reply, "list " + Quoted(folder));
            const std::string prefix = folder == "/" ? "/" : folder + "/";
            for (const Item* item : ListedEntries(reply, folder)) {
                // As listed, not as canonical: a doubled or backward slash would hide a part.
                const std::optional<std::string> name = ListedName(prefix, item->path);
                if (!name) {
                    PrintMessage("list " + Quoted(folder) + ": refused the entry " +
                                 Quoted(item->path) + ", which names no single entry of it");
                    ++tree.refused;
                    continue;
                }
                TreeEntry entry;
                entry.relative = (relative.empty() ? "" : relative + "/") + *name;
                entry.folder = item->diskId == 0;
                entry.lastUpdate = item->lastUpdate;
                // Nineteen digits always fit in 64 unsigned bits, so stoull can't overflow; a size
                // that is empty, longer or not all digits leaves the entry unsized.
                if (!entry.folder && !item->size.empty() &&
                    item->size.find_first_not_of("0123456789") == std::string::npos &&
                    item->size.size() <= 19) {
                    entry.bytes = std::stoull(item->size);
                    entry.sized = true;
                }
                found->push_back(entry);
                if (entry.folder) {
                    list(entry.relative);
                }
            }
        };
        jobs.push_back(std::move(job));
    };
    list("");
    Progress quiet(false, "list");
    RunBatch(command, session, jobs, parallel, quiet, false, false);
    if (missing) {
        return std::nullopt;
    }
    std::sort(found->begin(), found->end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.relative < b.relative;
    });
    return tree;
}

}  // namespace revaduzor_cli
