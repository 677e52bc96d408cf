/*
 * Moves whole trees between a local folder and a store folder, lists a store tree, and brings a
 * store folder in line with a local one. The transfers walk first, filter the entries, decide what
 * has to move, and only then make folders and run batches of jobs. Files are passed around as
 * pointers into the filtered entry lists, so those lists must stay unchanged until the batches
 * end. Failures of single files are gathered and thrown after the rest has been tried; with dryRun
 * the changes are printed instead of made.
 */
#include "TreeTransfers.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Batch.h"
#include "Command.h"
#include "FileTimes.h"
#include "LocalFiles.h"
#include "Platform.h"
#include "Progress.h"
#include "SkipUnchanged.h"
#include "SyncDecision.h"
#include "Tree.h"
#include "TreeFilter.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

namespace {

constexpr int kAlreadyExists = static_cast<int>(storagesvc::Status::alreadyExists);

// Counts the separators: a is 0, a/b is 1. MakeFolders goes up by it, DeleteEntries down.
std::size_t Depth(const std::string& relative) {
    return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
}

// "sub/deeper" as its parent "sub" and its name "deeper".
std::pair<std::string, std::string> SplitLast(const std::string& relative) {
    // A name without / has the empty parent, which RemotePath turns into the base folder itself.
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return {"", relative};
    }
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

void Plan(const std::string& line) { PrintPlanned("would " + line); }

// Throws once the work is over when some of it failed; each failure said why already.
void ThrowIfFailed(const BatchOutcome& outcome, std::size_t total, const std::string& what) {
    // The exit code and status are those of the first failure, so first must be set whenever
    // failed is above zero; the message gives the counts, as in 2 of 7 files failed.
    if (outcome.failed > 0) {
        throw Failure(outcome.first->code(),
                      std::to_string(outcome.failed) + " of " + std::to_string(total) + " " +
                          what + " failed",
                      outcome.first->status())
            .WithPartial(outcome.done, outcome.failures);
    }
}

// Makes base (with makeBase, unless it is the top) and every folder of folders beneath it,
// parents first, one depth at a time; one that exists already is fine. Returns how many it
// asked for.
std::size_t MakeFolders(Command& command, Session& session, const std::string& base,
                        const std::vector<std::string>& folders, const TreeOptions& options,
                        bool makeBase = true) {
    // Keyed by depth plus one, leaving 0 for the base: with folders a and a/b, level 0 is the
    // base, 1 holds a and 2 holds a/b. A map goes through its keys upwards, so parents come first.
    std::map<std::size_t, std::vector<std::string>> levels;
    for (const std::string& folder : folders) {
        levels[Depth(folder) + 1].push_back(folder);
    }
    // The root is no name within a parent, so there is nothing to ask for.
    if (makeBase && Canonical(base) != "/") {
        levels[0].push_back("");
    }
    std::size_t made = 0;
    for (const auto& [depth, names] : levels) {
        std::deque<Job> jobs;
        for (const std::string& relative : names) {
            // Counts what is asked for, planned or sent, so a folder that existed already is
            // counted as well.
            ++made;
            const std::string path = RemotePath(base, relative);
            if (options.dryRun) {
                Plan("make folder " + Quoted(path));
                continue;
            }
            // The top's parent and name come from the store path itself.
            // Named copies, not a structured binding: the job's lambda captures them.
            const std::pair<std::string, std::string> split =
                relative.empty() ? SplitLast(Canonical(base).substr(1)) : SplitLast(relative);
            const std::string parent = split.first;
            const std::string name = split.second;
            // For the base /docs/new this gives /docs, with the name new; only that last name is
            // made, so /docs has to exist.
            const std::string parentPath =
                relative.empty() ? "/" + parent : RemotePath(base, parent);
            Job job;
            job.what = "make-folder " + Quoted(path);
            job.send = [&command, &session, parentPath, name] {
                return session.storage().FolderAct06(command.settings().diskId,
                                                     command.Remote(parentPath + "/"),
                                                     command.Remote(name),
                                                     command.settings().timeoutMs);
            };
            job.done = [path, parentPath](Reply& reply) {
                // Not found, for a folder to make, is the folder to make it in.
                constexpr int kNotFound = static_cast<int>(storagesvc::Status::notFound);
                // Comes before Check, which is given only the folder to be made and not the
                // missing one above it.
                if (!reply.items.empty() && reply.Status() == kNotFound) {
                    throw Failure(ExitCode::notFound,
                                  "make-folder " + Quoted(path) + ": no such folder " +
                                      Quoted(parentPath) + " to make it in (status " +
                                      std::to_string(kNotFound) + ")",
                                  kNotFound);
                }
                Command::Check(reply, "make-folder " + Quoted(path), kAlreadyExists);
            };
            jobs.push_back(std::move(job));
        }
        // Each level's batch ends before the next begins, because a folder can be made only in one
        // that exists.
        Progress quiet(false, "make-folder");
        // A folder that could not be made leaves nothing to store beneath it.
        RunBatch(command, session, jobs, options.jobs, quiet, false, false);
    }
    return made;
}

// Stores each file of files (relative paths below local) below base.
BatchOutcome PutFiles(Command& command, Session& session, const std::string& local,
                      const std::string& base, const std::vector<const TreeEntry*>& files,
                      const TreeOptions& options) {
    std::deque<Job> jobs;
    for (const TreeEntry* file : files) {
        const std::string source = LocalPath(local, file->relative);
        const std::string path = RemotePath(base, file->relative);
        if (options.dryRun) {
            Plan("store " + Quoted(source) + " as " + Quoted(path) + " (" + std::to_string(file->bytes) +
                 " bytes)");
            continue;
        }
        Job job;
        // Both sizes are the walk's; the file is opened only in send, and the size sent is that of
        // the bytes read then.
        job.bytes = file->bytes;
        job.framing = file->bytes;
        job.what = "put " + Quoted(path);
        // options is captured by reference, which depends on RunBatch finishing the jobs before
        // this function returns.
        job.send = [&command, &session, source, path, &options] {
            Progress quiet(false, "read");
            // Read at its turn and let go once the library has framed it: only the files in
            // flight are held.
            const FileBytes bytes = ReadLocalFile(source, quiet);
            // The file's own time goes with it, so that sync can tell this copy again.
            const reVaduzor::TaskId id = session.storage().PutFile(
                command.settings().diskId, command.Remote(path), LastUpdateOf(bytes),
                options.onlyNew ? 1 : 0, "", command.settings().timeoutMs,
                bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // Without a task there is nothing to compare or cancel, and the id goes back to the
            // batch as it is.
            if (id != -1 && id != 0) {
                try {
                    ExpectUnchanged(source, bytes);  // a view may have changed under the framing
                } catch (const Failure&) {
                    // Cancelled before the failure leaves, as the task may already carry bytes
                    // that no longer match the file.
                    session.storage().Cancel(id);
                    throw;
                }
            }
            return id;
        };
        job.done = [&command, path](Reply& reply) {
            Command::Check(reply, "put " + Quoted(path));
            command.Verbose("stored " + Quoted(path));
        };
        jobs.push_back(std::move(job));
    }
    Progress progress(command.ShowProgress(), "put");
    return RunBatch(command, session, jobs, options.jobs, progress, true);
}

// Copies the names in the order of entries, so the result doesn't depend on entries afterwards.
std::vector<std::string> FoldersOf(const std::vector<TreeEntry>& entries) {
    std::vector<std::string> folders;
    for (const TreeEntry& entry : entries) {
        if (entry.folder) {
            folders.push_back(entry.relative);
        }
    }
    return folders;
}

// The pointers lead into entries: the vector must outlive the result and not be added to or
// reassigned meanwhile.
std::vector<const TreeEntry*> FilesOf(const std::vector<TreeEntry>& entries) {
    std::vector<const TreeEntry*> files;
    for (const TreeEntry& entry : entries) {
        if (!entry.folder) {
            files.push_back(&entry);
        }
    }
    return files;
}

// Adds the sizes found by the walk, not a count of bytes sent; its callers pass local files, which
// carry a size.
std::uint64_t BytesOf(const std::vector<const TreeEntry*>& files) {
    std::uint64_t bytes = 0;
    for (const TreeEntry* file : files) {
        bytes += file->bytes;
    }
    return bytes;
}

// Called after the transfers, so what could be read has been dealt with before the command fails
// over the rest.
void ThrowIfUnread(const LocalTree& tree) {
    if (!tree.unreadable.empty()) {
        throw Failure(ExitCode::localFile, std::to_string(tree.unreadable.size()) +
                                               " folders could not be read");
    }
}

// Likewise a late failure: the names that were accepted are dealt with first.
void ThrowIfRefused(const RemoteTree& tree) {
    if (tree.refused > 0) {
        throw Failure(ExitCode::serviceStatus,
                      std::to_string(tree.refused) + " listed names were refused");
    }
}

// Counts of what was asked for, also in a dry run; a deletion that fails is still counted here and
// shows up in the outcome.
struct Deleted {
    std::size_t files = 0;
    std::size_t folders = 0;
};

// Deletes the files of entries from the store folder base, then removes its folders, deepest
// first, each once what it held is gone. Failures go to outcome.
Deleted DeleteEntries(Command& command, Session& session, const std::string& base,
                      const std::vector<const TreeEntry*>& entries, const TreeOptions& options,
                      BatchOutcome& outcome) {
    Deleted deleted;
    std::deque<Job> jobs;
    std::vector<std::string> folders;
    // Folders are only set aside in this pass, because they are to be removed after their files.
    for (const TreeEntry* entry : entries) {
        const std::string path = RemotePath(base, entry->relative);
        if (entry->folder) {
            folders.push_back(entry->relative);
            continue;
        }
        ++deleted.files;
        if (options.dryRun) {
            Plan("delete " + Quoted(path));
            continue;
        }
        Job job;
        job.what = "delete " + Quoted(path);
        job.send = [&command, &session, path] {
            return session.storage().FileAct04(command.settings().diskId, command.Remote(path),
                                               command.settings().timeoutMs);
        };
        job.done = [&command, path](Reply& reply) {
            Command::Check(reply, "delete " + Quoted(path));
            command.Verbose("deleted " + Quoted(path));
        };
        jobs.push_back(std::move(job));
    }
    Progress progress(command.ShowProgress(), "delete");
    // Runs to its end before the first folder is removed; failures are merged into outcome and
    // don't stop the folders from being tried.
    const BatchOutcome files = RunBatch(command, session, jobs, options.jobs, progress, true);
    outcome.Merge(files);
    // a/b has depth 1 and a has 0, so a/b is removed first; otherwise a would still hold it.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return Depth(a) > Depth(b);
    });
    // One request at a time, each answered before the next, as a parent may go only after its
    // sub-folders.
    for (const std::string& folder : folders) {
        ++deleted.folders;
        const std::string path = RemotePath(base, folder);
        if (options.dryRun) {
            Plan("remove folder " + Quoted(path));
            continue;
        }
        const auto [parent, name] = SplitLast(folder);
        Progress quiet(false, "remove-folder");
        const reVaduzor::TaskId id = session.storage().FolderAct07(
            command.settings().diskId, command.Remote(RemotePath(base, parent) + "/"),
            command.Remote(name), command.settings().timeoutMs);
        try {
            command.Expect(session, id, "remove-folder " + Quoted(path), quiet);
            command.Verbose("removed folder " + Quoted(path));
        } catch (const Failure& failure) {
            // An interruption ends the work at once; any other Failure is noted and the next
            // folder is tried.
            if (failure.code() == ExitCode::interrupted) {
                throw;
            }
            outcome.Failed(failure);
        }
    }
    return deleted;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Fetches the store file path (listed as file) to output, adding its bytes to bytes.
Job FetchJob(Command& command, Session& session, const std::string& path,
             const std::string& output, const TreeEntry& file, std::uint64_t& bytes) {
    // A slot shared by send and done: send fills it when the job's turn comes, so jobs still
    // waiting have no target open, and done takes the target out.
    auto target = std::make_shared<std::shared_ptr<FetchTarget>>();
    const std::string listedTime = file.lastUpdate;
    Job job;
    // An unlisted size counts as 0 for the batch; the bytes reported at the end come from the
    // replies.
    job.bytes = file.sized ? file.bytes : 0;
    job.what = "get " + Quoted(path);
    job.send = [&command, &session, path, output, target] {
        *target = std::make_shared<FetchTarget>(output);
        const reVaduzor::TaskId id = session.storage().GetFile(
            command.settings().diskId, command.Remote(path), 0, command.settings().timeoutMs);
        if (id == -1 || id == 0) {
            target->reset();  // nothing comes: its temporary goes now
            return id;
        }
        // The writer holds the target itself, not the slot, so it stays valid after done has
        // emptied the slot.
        const std::shared_ptr<FetchTarget> into = *target;
        session.WritePayloadOf(id, [into](const unsigned char* data, std::size_t length) {
            return into->Write(data, length);
        });
        return id;
    };
    job.done = [&command, path, output, listedTime, target, &bytes](Reply& reply) {
        // Moved out of the slot, so that this handler's hold on the target ends with it, also when
        // a check below throws.
        const std::shared_ptr<FetchTarget> into = std::move(*target);
        Command::Check(reply, "get " + Quoted(path));
        Item& item = reply.items.front();
        // An answer faster than the writer's registration holds its payload itself.
        if (!item.written || (!item.data.empty() && !into->Write(item.data.data(),
                                                                 item.data.size()))) {
            throw into->Failed();
        }
        // First the commit, then the time: the time is set by the name output, which stands for
        // the new file only from here on.
        into->Commit();
        // The store's time, so that the next get -r finds this copy unchanged.
        const std::optional<std::int64_t> stored =
            ParseLastUpdate(item.lastUpdate.empty() ? listedTime : item.lastUpdate);
        // When the chosen text is no time, the local file keeps the time it got from being
        // written.
        if (stored) {
            platform::SetModifiedTime(output, *stored);
        }
        // Only files that got this far add to the total, which lives in GetTree and must outlast
        // the batch.
        bytes += item.dataBytes;
        command.Verbose("fetched " + Quoted(output));
    };
    return job;
}

// ", 5 unchanged" for a summary, when some were.
std::string Unchanged(std::size_t skipped) {
    return skipped == 0 ? std::string() : ", " + std::to_string(skipped) + " unchanged";
}

// Strictly beneath: a/b lies beneath a, but neither a itself nor ab does.
bool Beneath(const std::string& relative, const std::string& folder) {
    return relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
           relative[folder.size()] == '/';
}

}  // namespace

JsonObject PutTree(Command& command, Session& session, const std::string& local,
                   const std::string& remote, const TreeOptions& options) {
    const LocalTree tree = WalkLocal(command, local);
    // Named rather than passed on as a temporary, since files below points into it.
    const std::vector<TreeEntry> entries =
        Filtered(Filter(options.filters), tree.entries, false, Now());
    std::size_t skipped = 0;
    // Compared before MakeFolders runs, against the store as it was found. Files left out here are
    // counted in skipped, yet their folders are still asked for.
    const std::vector<const TreeEntry*> files =
        ChangedHere(command, session, remote, FilesOf(entries), options, skipped);
    const std::size_t folders = MakeFolders(command, session, remote, FoldersOf(entries), options);
    const BatchOutcome outcome = PutFiles(command, session, local, remote, files, options);
    // Failed files are reported ahead of unreadable folders, as only the first throw is seen.
    ThrowIfFailed(outcome, files.size(), "files");
    ThrowIfUnread(tree);
    const std::uint64_t bytes = BytesOf(files);
    if (!options.dryRun) {
        command.Tell("stored " + std::to_string(files.size()) + " files (" +
                     std::to_string(bytes) + " bytes) from " + Quoted(local) + " in " +
                     Quoted(remote) + Unchanged(skipped));
    }
    return JsonObject()
        .Add("source", local)
        .Add("folder", remote)
        .Add("status", 0)
        .Add("dryRun", options.dryRun)
        .Add("folders", static_cast<long long>(folders))
        .Add("files", static_cast<long long>(files.size()))
        .Add("skipped", static_cast<long long>(skipped))
        .Add("bytes", static_cast<long long>(bytes));
}

JsonObject GetTree(Command& command, Session& session, const std::string& remote,
                   const std::string& local, const TreeOptions& options) {
    // The dereference holds because missingIsEmpty is false: WalkRemote then never returns
    // nullopt, and a missing folder goes to Check instead.
    const RemoteTree tree = *WalkRemote(command, session, remote, options.jobs, false);
    const std::vector<TreeEntry> entries =
        Filtered(Filter(options.filters), tree.entries, true, Now());
    std::size_t skipped = 0;
    const std::vector<const TreeEntry*> files =
        ChangedThere(command, local, FilesOf(entries), options, skipped);
    std::vector<std::string> folders = FoldersOf(entries);
    // The empty name stands for local itself and has to lead, as the others are made inside it;
    // the count in the JSON takes it off again.
    folders.insert(folders.begin(), "");
    // Sorted names put each parent first, and the folders are made before a file is fetched into
    // them.
    for (const std::string& folder : folders) {
        const std::string path = LocalPath(local, folder);
        if (options.dryRun) {
            if (!platform::IsLocalFolder(path)) {
                Plan("make folder " + Quoted(path));
            }
        } else if (!platform::MakeLocalFolder(path)) {
            const std::string because = Because();
            throw Failure(ExitCode::localFile, "cannot make the folder " + Quoted(path) + because);
        }
    }
    std::deque<Job> jobs;
    // Each job holds a reference to this total, so it has to live until RunBatch returns.
    std::uint64_t bytes = 0;
    for (const TreeEntry* file : files) {
        const std::string path = RemotePath(remote, file->relative);
        const std::string output = LocalPath(local, file->relative);
        if (options.dryRun) {
            Plan("fetch " + Quoted(path) + " to " + Quoted(output));
            continue;
        }
        jobs.push_back(FetchJob(command, session, path, output, *file, bytes));
    }
    Progress progress(command.ShowProgress(), "get");
    const BatchOutcome outcome = RunBatch(command, session, jobs, options.jobs, progress, true);
    progress.Done();
    ThrowIfFailed(outcome, files.size(), "files");
    // Names refused by the walk fail the command even when every accepted file came through.
    ThrowIfRefused(tree);
    if (!options.dryRun) {
        command.Tell("fetched " + std::to_string(files.size()) + " files (" +
                     std::to_string(bytes) + " bytes) from " + Quoted(remote) + " to " +
                     Quoted(local) + Unchanged(skipped));
    }
    return JsonObject()
        .Add("folder", remote)
        .Add("output", local)
        .Add("status", 0)
        .Add("dryRun", options.dryRun)
        .Add("folders", static_cast<long long>(folders.size() - 1))
        .Add("files", static_cast<long long>(files.size()))
        .Add("skipped", static_cast<long long>(skipped))
        .Add("bytes", static_cast<long long>(bytes));
}

JsonObject ListTree(Command& command, Session& session, const std::string& remote,
                    const TreeOptions& options) {
    if (options.dryRun) {
        Plan("list " + Quoted(remote) + " and every folder beneath it");
        return JsonObject()
            .Add("folder", remote)
            .Add("status", 0)
            .Add("dryRun", true);
    }
    const RemoteTree tree = *WalkRemote(command, session, remote, options.jobs, false);
    const std::vector<TreeEntry> entries =
        Filtered(Filter(options.filters), tree.entries, true, Now());
    std::vector<std::vector<std::string>> rows;
    std::vector<JsonObject> json;
    for (const TreeEntry& entry : entries) {
        const char* kind = entry.folder ? "folder" : "file";
        const std::string path = RemotePath(remote, entry.relative);
        // The table shows - for an absent time and quotes the path; the JSON carries both as they
        // are.
        rows.push_back({kind, Quoted(path), entry.lastUpdate.empty() ? "-" : entry.lastUpdate});
        json.push_back(
            JsonObject().Add("kind", kind).Add("name", path).Add("lastUpdate", entry.lastUpdate));
    }
    if (!command.json()) {
        std::fputs(Table({"KIND", "NAME", "LAST UPDATE"}, rows).c_str(), stdout);
    }
    // After the table, so that the accepted entries are printed before the command fails.
    ThrowIfRefused(tree);
    return JsonObject().Add("folder", remote).Add("status", 0).Add("entries", json);
}

JsonObject SyncTree(Command& command, Session& session, const std::string& local,
                    const std::string& remote, const TreeOptions& options) {
    const LocalTree here = WalkLocal(command, local);
    // nullopt means the folder is missing: the comparison then finds nothing there, everything
    // local is new, and there is nothing to delete.
    std::optional<RemoteTree> listed = WalkRemote(command, session, remote, options.jobs, true);
    const Filter filter(options.filters);
    const std::vector<TreeEntry> hereEntries = Filtered(filter, here.entries, false, Now());
    if (listed) {
        listed->entries = Filtered(filter, listed->entries, true, Now());
    }
    // Points into listed->entries, which has been filtered by now and must not change any more.
    std::map<std::string, const TreeEntry*> there;
    if (listed) {
        for (const TreeEntry& entry : listed->entries) {
            there[entry.relative] = &entry;
        }
    }
    std::vector<std::string> newFolders;
    std::vector<const TreeEntry*> toStore;
    std::set<std::string> localNames;
    std::size_t upToDate = 0;
    std::size_t clashes = 0;
    std::vector<std::string> blocked;    // local folders the store has a file for: left alone
    std::vector<std::string> replacing;  // store entries of the other kind, with --delete
    for (const TreeEntry& entry : hereEntries) {
        localNames.insert(entry.relative);
        // Names are sorted, so a blocked folder was met before its contents. With a local folder a
        // where the store has a file a, a/x is passed over silently and the clash counts once.
        if (std::any_of(blocked.begin(), blocked.end(), [&entry](const std::string& folder) {
                return Beneath(entry.relative, folder);
            })) {
            continue;
        }
        const auto found = there.find(entry.relative);
        const TreeEntry* other = found == there.end() ? nullptr : found->second;
        SyncStep step = DecideSync(entry, other, options.modifyWindow);
        if (step == SyncStep::otherKind) {
            const std::string path = Quoted(RemotePath(remote, entry.relative));
            const char* stored = other->folder ? "folder" : "file";
            const char* kind = entry.folder ? "folder" : "file";
            if (!options.deleteExtra) {
                PrintMessage(path + " is a " + stored + " in the store and a " + kind +
                             " here; left as it is (sync --delete replaces the " + stored +
                             " by the " + kind + ")");
                ++clashes;
                // A local file in place of a stored folder has nothing beneath it here, so only
                // folders need blocking.
                if (entry.folder) {
                    blocked.push_back(entry.relative);
                }
                continue;
            }
            // Removed first, with what it holds, then made anew as it is here.
            replacing.push_back(entry.relative);
            // From here on the entry is treated as missing in the store, which it is once
            // replacing has been deleted.
            step = entry.folder ? SyncStep::makeFolder : SyncStep::store;
        }
        switch (step) {
            case SyncStep::makeFolder: newFolders.push_back(entry.relative); break;
            case SyncStep::store: toStore.push_back(&entry); break;
            case SyncStep::upToDate:
                ++upToDate;
                command.Verbose("skipped " + Quoted(RemotePath(remote, entry.relative)) +
                                ": unchanged");
                break;
            // A folder already there needs nothing, and otherKind was turned into another step
            // above.
            case SyncStep::keepFolder:
            case SyncStep::otherKind: break;
        }
    }

    BatchOutcome deleted;
    Deleted replaced;
    // What the replacing already deletes, so that the extras below don't ask for it a second time.
    std::set<std::string> gone;
    if (!replacing.empty() && listed) {
        std::vector<const TreeEntry*> entries;
        for (const TreeEntry& entry : listed->entries) {
            // A stored folder a being replaced takes a/x with it, because a folder's files have to
            // go before it.
            if (std::any_of(replacing.begin(), replacing.end(), [&entry](const std::string& name) {
                    return entry.relative == name || Beneath(entry.relative, name);
                })) {
                entries.push_back(&entry);
                gone.insert(entry.relative);
            }
        }
        // Before anything is made or stored, as the old entries still occupy the names.
        replaced = DeleteEntries(command, session, remote, entries, options, deleted);
    }
    // The top is made only when it is missing.
    const std::size_t folders =
        MakeFolders(command, session, remote, newFolders, options, !listed);
    const BatchOutcome stored = PutFiles(command, session, local, remote, toStore, options);

    Deleted extra;
    if (options.deleteExtra && listed) {
        // Nothing beneath a folder that could not be read: what it holds is unknown.
        std::vector<const TreeEntry*> entries;
        for (const TreeEntry& entry : listed->entries) {
            // With filters a folder may hold files they leave out: folders stay.
            if (localNames.count(entry.relative) == 0 && gone.count(entry.relative) == 0 &&
                !here.Unread(entry.relative) && !(entry.folder && filter.active())) {
                entries.push_back(&entry);
            }
        }
        // Last, and into the same outcome as the replacing, so that one check covers both.
        extra = DeleteEntries(command, session, remote, entries, options, deleted);
    }
    const std::size_t deletedFiles = replaced.files + extra.files;
    const std::size_t removedFolders = replaced.folders + extra.folders;
    // The first condition that holds decides the exit code: failed stores, then failed deletions,
    // unreadable folders, clashes of kind and refused names. They wait until here so that one of
    // them doesn't keep the other work from being tried.
    ThrowIfFailed(stored, toStore.size(), "files to store");
    ThrowIfFailed(deleted, deletedFiles + removedFolders, "entries to delete");
    ThrowIfUnread(here);
    if (clashes > 0) {
        throw Failure(ExitCode::serviceStatus,
                      std::to_string(clashes) + " entries are of another kind in the store");
    }
    if (listed) {
        ThrowIfRefused(*listed);
    }
    if (!options.dryRun) {
        command.Tell("stored " + std::to_string(toStore.size()) + " files (" +
                     std::to_string(BytesOf(toStore)) + " bytes), " + std::to_string(upToDate) +
                     " up to date, made " + std::to_string(folders) + " folders" +
                     (options.deleteExtra ? ", deleted " + std::to_string(deletedFiles) +
                                                " files and " + std::to_string(removedFolders) +
                                                " folders"
                                          : std::string()));
    }
    return JsonObject()
        .Add("source", local)
        .Add("folder", remote)
        .Add("status", 0)
        .Add("dryRun", options.dryRun)
        .Add("stored", static_cast<long long>(toStore.size()))
        .Add("upToDate", static_cast<long long>(upToDate))
        .Add("folders", static_cast<long long>(folders))
        .Add("deleted", static_cast<long long>(deletedFiles))
        .Add("removedFolders", static_cast<long long>(removedFolders));
}

}  // namespace revaduzor_cli
