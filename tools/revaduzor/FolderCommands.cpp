// make-folder and remove-folder: actions 06 and 07, a sub-folder of a folder.
#include <memory>

#include "Command.h"
#include "DryRun.h"
#include "FolderParents.h"
#include "Progress.h"

namespace revaduzor_cli {

namespace {

// The arguments of one folder command. An empty sub means that folder still holds the whole path,
// which Split then takes apart; parents can be set for make-folder only.
struct FolderArgs {
    std::string folder;
    std::string sub;
    bool parents = false;
    bool dryRun = false;
};

// "/a/b/c" alone names folder "/a/b" and sub-folder "c".
void Split(FolderArgs& args) {
    // Once sub is filled, a further call changes nothing.
    if (!args.sub.empty()) {
        return;
    }
    std::string path = args.folder;
    // Trailing separators would leave an empty name after the last one. The first character is
    // kept, so that "/" is not emptied.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    const std::size_t slash = path.find_last_of("/\\");
    // The parent keeps its slash: "/a/b/c/" gives folder "/a/b/" and sub "c", and "/c" gives
    // folder "/" rather than an empty one. A bare "c" is taken to lie at the top.
    args.sub = slash == std::string::npos ? path : path.substr(slash + 1);
    args.folder = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

// make-folder -p, and either command with --dry-run.
JsonObject Planned(Command& command, Session& session, const FolderArgs& args,
                   const std::string& name) {
    // Folder ends in a slash when Split made it but may lack one when the user gave both parts, so
    // "/a/" and "/a" with "b" both give "/a/b".
    const bool slashed = !args.folder.empty() &&
                         (args.folder.back() == '/' || args.folder.back() == '\\');
    const std::string path = args.folder + (slashed ? "" : "/") + args.sub;
    DryRun plan(command);
    JsonObject result;
    result.Add("folder", args.folder).Add("subFolder", args.sub).Add("status", 0);
    if (args.parents) {
        // The null plan is what makes MakeFolderWithParents really make folders; with a plan it
        // only lists them and counts the missing ones.
        const std::size_t made =
            MakeFolderWithParents(command, session, path, args.dryRun ? &plan : nullptr);
        if (!args.dryRun) {
            command.Tell("made " + Quoted(path) + " (" + std::to_string(made) + " new folders)");
        }
        result.Add("made", static_cast<long long>(made));
    } else {
        // Reached only for a dry run without -p, as the caller comes here for one of the two
        // flags. Nothing is asked of the store, so the plan doesn't tell whether the folder
        // exists.
        plan.Would(name == "make-folder" ? "make folder" : "remove folder", path);
    }
    return args.dryRun ? plan.AddTo(result) : result;
}

using Action = reVaduzor::TaskId (reVaduzor::IYmStorage::*)(int, const std::string&,
                                                            const std::string&, int);

// Registers one command; make-folder and remove-folder differ only in their texts, in the storage
// method that action points to, and in the -p flag.
void AddFolderCommand(CLI::App& app, Command& command, const std::string& name,
                      const std::string& description, Action action, const std::string& done) {
    // Shared with the callback, which runs after this function has returned, when the parser has
    // filled the fields in. The callback holds command by reference, so command must outlive app's
    // parsing.
    auto args = std::make_shared<FolderArgs>();
    CLI::App* sub = app.add_subcommand(name, description);
    sub->add_option("folder", args->folder,
                    "the folder, or the whole path when no sub-folder follows")->required();
    sub->add_option("sub-folder", args->sub, "the sub-folder's name within folder");
    if (action == &reVaduzor::IYmStorage::FolderAct06) {
        sub->add_flag("-p,--parents", args->parents,
                      "make the folders on its way too; one that exists is fine");
    }
    sub->add_flag("-n,--dry-run", args->dryRun, "say what would be done, and do nothing");
    command.AddCommonOptions(*sub);
    sub->callback([&command, args, name, action, done] {
        command.Run(name, [&](Session& session) {
            // Must come before both branches, as each of them reads folder and sub as separate
            // parts.
            Split(*args);
            if (args->parents || args->dryRun) {
                return Planned(command, session, *args, name);
            }
            Progress progress(command.ShowProgress(), name);
            // Both actions have the same signature, so one call through the member pointer serves
            // either command.
            const reVaduzor::TaskId id =
                (session.storage().*action)(command.settings().diskId, command.Remote(args->folder),
                                            command.Remote(args->sub),
                                            command.settings().timeoutMs);
            // The success message and the result come after this call, so they are skipped when it
            // throws.
            command.Expect(session, id, name + " " + Quoted(args->folder) + " " + Quoted(args->sub), progress);
            command.Tell(done + " " + Quoted(args->sub) + " in " + Quoted(args->folder));
            return JsonObject()
                .Add("folder", args->folder)
                .Add("subFolder", args->sub)
                .Add("status", 0);
        });
    });
}

}  // namespace

// Adds both commands to app; command is kept by reference in their callbacks.
void AddFolderCommands(CLI::App& app, Command& command) {
    AddFolderCommand(app, command, "make-folder", "Make a sub-folder (action 06)",
                     &reVaduzor::IYmStorage::FolderAct06, "made");
    AddFolderCommand(app, command, "remove-folder", "Remove an empty sub-folder (action 07)",
                     &reVaduzor::IYmStorage::FolderAct07, "removed");
}

}  // namespace revaduzor_cli
