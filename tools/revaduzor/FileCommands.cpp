// rename and delete: actions 05 and 04 on one file; delete -r on a whole folder.
#include <memory>

#include "Command.h"
#include "DryRun.h"
#include "Progress.h"
#include "RemoveTree.h"
#include "TreeTransfers.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

namespace {

// Filled by the parser and read later by the callback, which shares ownership of it.
struct RenameArgs {
    std::string path;
    std::string newName;
    bool dryRun = false;
};

// path is a file, or with recursive a folder. Of tree, a delete of one file reads just dryRun.
struct DeleteArgs {
    std::string path;
    bool recursive = false;
    TreeOptions tree;
};

// The service answers "not found" alike for a missing file and a missing folder to move it
// into: when the new path names another folder and that one is missing, it is the one to
// blame. Throws that Failure; returns when the folder is there.
void BlameMissingFolder(Command& command, Session& session, const RenameArgs& rename,
                        Progress& progress) {
    const std::string& to = rename.newName;
    const std::size_t slash = to.find_last_of('/');
    // For "/b/f" the folder to look for is "/b". A name such as "f" has no leading slash and "/f"
    // lies in the root, so neither leaves a folder to ask about.
    if (to.empty() || to.front() != '/' || slash == 0) {
        return;  // the file's own folder, or the root
    }
    const std::string folder = to.substr(0, slash);
    const reVaduzor::TaskId id = session.storage().ListFolder(command.settings().diskId,
                                                              command.Remote(folder));
    // The listing was refused or not sent, so nothing is learnt about the folder; returning lets
    // the caller report the rename's own failure.
    if (id == -1 || id == 0) {
        return;
    }
    const Reply listed = session.Await(id, command.WaitMs(), progress);
    constexpr int kNotFound = static_cast<int>(storagesvc::Status::notFound);
    // Blames the folder on a clear "not found" alone; after any other answer the first failure
    // stands.
    if (!listed.items.empty() && listed.Status() == kNotFound) {
        throw Failure(ExitCode::notFound,
                      "rename " + Quoted(rename.path) + ": no such folder " + Quoted(folder) +
                          " to move it into (status " + std::to_string(kNotFound) + ")",
                      kNotFound);
    }
}

}  // namespace

// Registers both subcommands. Their callbacks run during parsing, after this function has
// returned, so they hold their arguments through shared pointers, while command is held by
// reference and must outlive the parser's use.
void AddFileCommands(CLI::App& app, Command& command) {
    auto rename = std::make_shared<RenameArgs>();
    CLI::App* renameSub = app.add_subcommand(
        "rename", "Rename a file; a new name without a leading / stays in its folder");
    renameSub->add_option("path", rename->path, "the file in the store")->required();
    renameSub->add_option("new-name", rename->newName, "its new name or path")->required();
    renameSub->add_flag("-n,--dry-run", rename->dryRun, "say what would be done, and do nothing");
    command.AddCommonOptions(*renameSub);
    renameSub->callback([&command, rename] {
        command.Run("rename", [&](Session& session) {
            // Leaves before any request for the rename is made. The result has the path, newName
            // and status of a real rename, and AddTo marks it as a dry run.
            if (rename->dryRun) {
                DryRun plan(command);
                plan.Would("rename", rename->path, rename->newName);
                JsonObject result;
                result.Add("path", rename->path).Add("newName", rename->newName).Add("status", 0);
                // AddTo returns a reference to the local result, but the lambda's deduced return
                // type is a plain JsonObject, so a copy is returned.
                return plan.AddTo(result);
            }
            Progress progress(command.ShowProgress(), "rename");
            const reVaduzor::TaskId id =
                session.storage().RenameFile(command.settings().diskId, command.Remote(rename->path),
                                             command.Remote(rename->newName),
                                             command.settings().timeoutMs);
            // Declared outside the try block because the result below reads lastUpdate from it.
            Reply reply;
            try {
                reply = command.Expect(session, id, "rename " + Quoted(rename->path), progress);
            } catch (const Failure& failure) {
                // This status alone can't tell a missing file from a missing target folder, so a
                // second request looks. If the folder is the one missing, the Failure thrown in
                // there replaces this one.
                if (failure.status() == static_cast<int>(storagesvc::Status::notFound)) {
                    BlameMissingFolder(command, session, *rename, progress);
                }
                // Passes on the original Failure, with its code and status, when the folder was
                // not to blame.
                throw;
            }
            command.Tell("renamed " + Quoted(rename->path) + " to " + Quoted(rename->newName));
            return JsonObject()
                .Add("path", rename->path)
                .Add("newName", rename->newName)
                .Add("status", 0)
                .Add("lastUpdate", reply.items.front().lastUpdate);
        });
    });

    auto args = std::make_shared<DeleteArgs>();
    // Points into args, so the callback captures args as well to keep it valid.
    const std::string* path = &args->path;
    CLI::App* deleteSub = app.add_subcommand("delete", "Delete a file (action 04)");
    deleteSub->add_option("path", args->path, "the file in the store (with -r, the folder)")
        ->required();
    deleteSub->add_flag("-r,--recursive", args->recursive,
                        "delete the folder with everything beneath it (as purge)");
    command.AddTreeOptions(*deleteSub, args->tree);
    command.AddCommonOptions(*deleteSub);
    deleteSub->callback([&command, args, path] {
        command.Run("delete", [&](Session& session) {
            // Comes before the dry-run test: RemoveTree gets the tree options, dryRun among them,
            // and has to heed it itself.
            if (args->recursive) {
                return RemoveTree(command, session, *path, args->tree, "delete -r");
            }
            // The single-file dry run, which returns before the delete request is made.
            if (args->tree.dryRun) {
                DryRun plan(command);
                plan.Would("delete", *path);
                JsonObject result;
                result.Add("path", *path).Add("status", 0);
                return plan.AddTo(result);
            }
            Progress progress(command.ShowProgress(), "delete");
            const reVaduzor::TaskId id = session.storage().FileAct04(
                command.settings().diskId, command.Remote(*path), command.settings().timeoutMs);
            // Throws a Failure unless the delete succeeded, so the message and the status 0 below
            // are reached on success alone.
            command.Expect(session, id, "delete " + Quoted(*path), progress);
            command.Tell("deleted " + Quoted(*path));
            return JsonObject().Add("path", *path).Add("status", 0);
        });
    });
}

}  // namespace revaduzor_cli
