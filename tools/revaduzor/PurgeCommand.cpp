// purge: a folder of the store with everything beneath it, as delete -r.
#include <memory>

#include "Command.h"
#include "RemoveTree.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {

void AddPurgeCommand(CLI::App& app, Command& command) {
    auto path = std::make_shared<std::string>();
    auto tree = std::make_shared<TreeOptions>();
    CLI::App* sub =
        app.add_subcommand("purge", "Delete a folder with every file and folder beneath it");
    sub->add_option("folder", *path, "the folder in the store")->required();
    command.AddTreeOptions(*sub, *tree);
    command.AddCommonOptions(*sub);
    sub->callback([&command, path, tree] {
        command.Run("purge", [&](Session& session) {
            return RemoveTree(command, session, *path, *tree, "purge");
        });
    });
}

}  // namespace revaduzor_cli
