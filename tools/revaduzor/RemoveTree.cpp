#include "RemoveTree.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "Batch.h"
#include "Command.h"
#include "DryRun.h"
#include "Progress.h"
#include "Tree.h"
#include "TreeTransfers.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

namespace {

struct Removal {
    std::size_t files = 0;
    std::size_t folders = 0;
    BatchOutcome outcome;
};

void Count(Removal& removal, const BatchOutcome& batch) {
    removal.outcome.done += batch.done;
    removal.outcome.failed += batch.failed;
    if (!removal.outcome.first) {
        removal.outcome.first = batch.first;
    }
}

Job DeleteFileJob(Command& command, Session& session, const std::string& path) {
    Job job;
    job.what = "delete " + Quoted(path);
    job.send = [&command, &session, path] {
        return session.storage().FileAct04(command.settings().diskId, command.Remote(path),
                                           command.settings().timeoutMs);
    };
    job.done = [path](Reply& reply) { Command::Check(reply, "delete " + Quoted(path)); };
    return job;
}

Job RemoveFolderJob(Command& command, Session& session, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    Job job;
    job.what = "remove-folder " + Quoted(path);
    job.send = [&command, &session, parent, name] {
        return session.storage().FolderAct07(command.settings().diskId, command.Remote(parent),
                                             command.Remote(name), command.settings().timeoutMs);
    };
    job.done = [path](Reply& reply) { Command::Check(reply, "remove-folder " + Quoted(path)); };
    return job;
}

// The files first, all at once; then the folders one depth at a time, the deepest first, so
// each is empty by its turn.
void Remove(Command& command, Session& session, const std::string& top,
            const std::vector<TreeEntry>& entries, const TreeOptions& options, DryRun& plan,
            Removal& removal) {
    std::deque<Job> files;
    std::map<std::size_t, std::vector<std::string>, std::greater<>> levels{{0, {top}}};
    for (const TreeEntry& entry : entries) {
        const std::string path = RemotePath(top, entry.relative);
        if (entry.folder) {
            const auto depth = std::count(entry.relative.begin(), entry.relative.end(), '/');
            levels[1 + static_cast<std::size_t>(depth)].push_back(path);
        } else if (options.dryRun) {
            plan.Would("delete", path);
        } else {
            files.push_back(DeleteFileJob(command, session, path));
        }
        ++(entry.folder ? removal.folders : removal.files);
    }
    ++removal.folders;  // the top
    Progress progress(command.ShowProgress(), "delete");
    Count(removal, RunBatch(command, session, files, options.jobs, progress, true));
    for (const auto& level : levels) {
        std::deque<Job> folders;
        for (const std::string& path : level.second) {
            if (options.dryRun) {
                plan.Would("remove folder", path);
            } else {
                folders.push_back(RemoveFolderJob(command, session, path));
            }
        }
        Progress quiet(false, "remove-folder");
        Count(removal, RunBatch(command, session, folders, options.jobs, quiet, false));
    }
}

// A file: deleted alone, as rm -r does.
void RemoveFile(Command& command, Session& session, const std::string& path,
                const TreeOptions& options, DryRun& plan, Removal& removal) {
    removal.files = 1;
    if (options.dryRun) {
        plan.Would("delete", path);
        return;
    }
    std::deque<Job> file{DeleteFileJob(command, session, path)};
    Progress progress(command.ShowProgress(), "delete");
    RunBatch(command, session, file, 1, progress, false, false);
}

}  // namespace

JsonObject RemoveTree(Command& command, Session& session, const std::string& path,
                      const TreeOptions& options, const std::string& name) {
    const std::string top = Canonical(path);
    if (top == "/") {
        throw Failure(ExitCode::usage, name + " / would empty the whole disk; name its folders");
    }
    DryRun plan(command);
    Removal removal;
    std::optional<RemoteTree> tree;
    try {
        tree = WalkRemote(command, session, top, options.jobs, false);
    } catch (const Failure& failure) {
        if (failure.status() != static_cast<int>(storagesvc::Status::wrongKind)) {
            throw;
        }
    }
    if (tree) {
        Remove(command, session, top, tree->entries, options, plan, removal);
    } else {
        RemoveFile(command, session, top, options, plan, removal);
    }
    if (removal.outcome.failed > 0) {
        throw Failure(removal.outcome.first->code(),
                      name + " " + Quoted(top) + ": " + std::to_string(removal.outcome.failed) +
                          " of " + std::to_string(removal.files + removal.folders) +
                          " entries could not be deleted",
                      removal.outcome.first->status());
    }
    if (tree && tree->refused > 0) {
        throw Failure(ExitCode::serviceStatus,
                      std::to_string(tree->refused) + " listed names were refused");
    }
    if (!options.dryRun) {
        command.Tell("deleted " + Quoted(top) + ": " + std::to_string(removal.files) +
                     " files and " + std::to_string(removal.folders) + " folders");
    }
    JsonObject result;
    result.Add("path", top)
        .Add("status", 0)
        .Add("files", static_cast<long long>(removal.files))
        .Add("folders", static_cast<long long>(removal.folders));
    return options.dryRun ? plan.AddTo(result) : result.Add("dryRun", false);
}

}  // namespace revaduzor_cli
