// sync: brings a folder of the store up to a local folder.
#include <memory>

#include "Command.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {

namespace {

// SyncTree gets tree by reference, so what the options below write into it reaches the walks and
// the transfers unchanged.
struct SyncArgs {
    std::string local;
    std::string folder;
    TreeOptions tree;
};

}  // namespace

void AddSyncCommand(CLI::App& app, Command& command) {
    // Shared, since the options write into these fields and the callback reads them during
    // parsing, after this function has returned; the callback's copy of the pointer keeps them
    // alive.
    auto args = std::make_shared<SyncArgs>();
    CLI::App* sub = app.add_subcommand(
        "sync", "Store what is missing in the folder or differs there (size or time) from the local folder");
    sub->add_option("local", args->local, "the local folder")->required();
    sub->add_option("folder", args->folder, "the folder in the store, made if missing")
        ->required();
    // Also settles clashes of kind: without it SyncTree reports such a name, leaves it as it is
    // and ends in a failure.
    sub->add_flag("--delete", args->tree.deleteExtra,
                  "delete from the folder what the local folder no longer holds, and replace a "
                  "file by a folder or a folder by a file as the local folder has it");
    // In whole seconds, up to one day (86400); DecideSync counts a gap equal to the window as the
    // same time.
    sub->add_option("--modify-window", args->tree.modifyWindow,
                    "seconds by which a stored file's time may differ from the local one and "
                    "still be the same (default 0; 2 for a FAT disk)")
        ->check(CLI::Range(0, 86400));
    command.AddTreeOptions(*sub, args->tree);
    command.AddFilterOptions(*sub, args->tree.filters);
    command.AddTransferOptions(*sub);
    command.AddCommonOptions(*sub);
    sub->callback([&command, args] {
        command.Run("sync", [&](Session& session) {
            return SyncTree(command, session, args->local, args->folder, args->tree);
        });
    });
}

}  // namespace revaduzor_cli
