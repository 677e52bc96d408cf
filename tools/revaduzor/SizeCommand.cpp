// size: how many files, and how many bytes, a folder of the store holds beneath it.
#include <ctime>
#include <memory>
#include <string>

#include "Command.h"
#include "Tree.h"
#include "TreeFilter.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {

namespace {

struct SizeArgs {
    std::string folder = "/";
    TreeOptions tree;
};

JsonObject Size(Command& command, Session& session, const SizeArgs& args) {
    const RemoteTree tree = *WalkRemote(command, session, args.folder, args.tree.jobs, false);
    const std::vector<TreeEntry> entries =
        Filtered(Filter(args.tree.filters), tree.entries, true,
                 static_cast<std::int64_t>(std::time(nullptr)));
    long long files = 0, folders = 0, unsized = 0;
    unsigned long long bytes = 0;
    for (const TreeEntry& entry : entries) {
        if (entry.folder) {
            ++folders;
        } else {
            ++files;
            bytes += entry.bytes;
            unsized += entry.sized ? 0 : 1;
        }
    }
    if (!command.json()) {
        PrintLine(std::to_string(files) + " files, " + std::to_string(bytes) + " bytes, in " +
                  std::to_string(folders) + " folders beneath " + Quoted(args.folder) +
                  (unsized == 0 ? std::string()
                                : " (" + std::to_string(unsized) + " files of no listed size)"));
    }
    if (tree.refused > 0) {
        throw Failure(ExitCode::serviceStatus,
                      std::to_string(tree.refused) + " listed names were refused");
    }
    return JsonObject()
        .Add("folder", args.folder)
        .Add("status", 0)
        .Add("files", files)
        .Add("bytes", static_cast<long long>(bytes))
        .Add("folders", folders)
        .Add("unsized", unsized);
}

}  // namespace

void AddSizeCommand(CLI::App& app, Command& command) {
    auto args = std::make_shared<SizeArgs>();
    CLI::App* sub = app.add_subcommand(
        "size", "Count the files and bytes beneath a folder of the store");
    sub->add_option("folder", args->folder, "the folder, / for the disk's top (default /)");
    sub->add_option("-j,--jobs", args->tree.jobs, "listings in flight at once (default 4)")
        ->check(CLI::Range(1, 64));
    command.AddFilterOptions(*sub, args->tree.filters);
    command.AddCommonOptions(*sub);
    sub->callback([&command, args] {
        command.Run("size", [&](Session& session) { return Size(command, session, *args); });
    });
}

}  // namespace revaduzor_cli
