// list: a folder's entries as a table (kind, name, last update), folders first; with -r,
// every entry beneath it.
#include <memory>

#include "Command.h"
#include "Progress.h"
#include "Tree.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {


// Registers list. The callback has three ways out before the plain listing: the recursive one, a
// usage error and the dry run.
void AddListCommand(CLI::App& app, Command& command) {
    // These options are held by shared pointers because the parser writes into them and the
    // callback reads them after this function has returned. The "/" stays in place when no folder
    // is given.
    auto folder = std::make_shared<std::string>("/");
    auto recursive = std::make_shared<bool>(false);
    auto tree = std::make_shared<TreeOptions>();
    CLI::App* sub = app.add_subcommand("list", "List a folder of the store");
    sub->add_option("folder", *folder, "the folder, / for the disk's top (default /)");
    sub->add_flag("-r,--recursive", *recursive, "list every folder beneath it too");
    command.AddTreeOptions(*sub, *tree);
    command.AddFilterOptions(*sub, tree->filters);
    command.AddCommonOptions(*sub);
    sub->callback([&command, folder, recursive, tree] {
        command.Run("list", [&](Session& session) {
            // Comes before the filter test, as ListTree is given the whole of tree, filters
            // included.
            if (*recursive) {
                return ListTree(command, session, *folder, *tree);
            }
            // Building the Filter also parses its limits, so an unreadable size or age is reported
            // as such before this message can be.
            if (Filter(tree->filters).active()) {
                throw Failure(ExitCode::usage, "list takes --include, --exclude and the size "
                                               "and age limits with -r only");
            }
            // Returns before the store is asked for anything, so the result has no "entries".
            if (tree->dryRun) {
                PrintPlanned("would list " + Quoted(*folder));
                return JsonObject()
                    .Add("folder", *folder)
                    .Add("status", 0)
                    .Add("dryRun", true);
            }
            Progress progress(command.ShowProgress(), "list");
            const reVaduzor::TaskId id =
                session.storage().ListFolder(command.settings().diskId, command.Remote(*folder));
            const Reply reply = command.Expect(session, id, "list " + Quoted(*folder), progress);
            // Ends the progress display before the table is written.
            progress.Done();

            // These are pointers to items, so reply is kept in a variable of its own until the
            // rows are built.
            const std::vector<const Item*> entries = ListedEntries(reply, *folder);
            std::vector<std::vector<std::string>> rows;
            std::vector<JsonObject> json;
            for (const Item* item : entries) {
                // A diskId of 0 is what marks an entry as a folder.
                const char* kind = item->diskId == 0 ? "folder" : "file";
                // Only the table shows "-" for a time that is not known; the JSON keeps the empty
                // string. In the same way the name is quoted for the table and passed as it is to
                // the JSON.
                const std::string update = item->lastUpdate.empty() ? "-" : item->lastUpdate;
                rows.push_back({kind, Quoted(item->path), update});
                json.push_back(JsonObject()
                                   .Add("kind", kind)
                                   .Add("name", item->path)
                                   .Add("lastUpdate", item->lastUpdate));
            }
            // Under JSON output the table is left out, and the entries reach the caller through
            // the returned object alone.
            if (!command.json()) {
                std::fputs(Table({"KIND", "NAME", "LAST UPDATE"}, rows).c_str(), stdout);
            }
            return JsonObject()
                .Add("folder", *folder)
                .Add("status", 0)
                .Add("entries", json);
        });
    });
}

}  // namespace revaduzor_cli
