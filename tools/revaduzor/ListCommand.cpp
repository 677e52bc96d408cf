// list: a folder's entries as a table (kind, name, last update), folders first.
#include <memory>

#include "Command.h"
#include "Progress.h"

namespace revaduzor_cli {

namespace {

// A path as the service compares it: '/' separators, one leading, none trailing.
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

}  // namespace

void AddListCommand(CLI::App& app, Command& command) {
    auto folder = std::make_shared<std::string>("/");
    CLI::App* sub = app.add_subcommand("list", "List a folder of the store");
    sub->add_option("folder", *folder, "the folder, / for the disk's top (default /)");
    command.AddCommonOptions(*sub);
    sub->callback([&command, folder] {
        command.Run("list", [&](Session& session) {
            Progress progress(command.ShowProgress(), "list");
            const reVaduzor::TaskId id =
                session.storage().ListFolder(command.settings().diskId, command.Remote(*folder));
            const Reply reply = command.Expect(session, id, "list " + *folder, progress);
            progress.Done();

            // An empty folder comes back as the header item alone, naming the folder itself.
            std::vector<const Item*> entries;
            for (const Item& item : reply.items) {
                if (!(reply.items.size() == 1 && Canonical(item.path) == Canonical(*folder))) {
                    entries.push_back(&item);
                }
            }
            std::vector<std::vector<std::string>> rows;
            std::string json = "[";
            for (const Item* item : entries) {
                const char* kind = item->diskId == 0 ? "folder" : "file";
                const std::string update = item->lastUpdate.empty() ? "-" : item->lastUpdate;
                rows.push_back({kind, item->path, update});
                json += (json.size() > 1 ? "," : "") + JsonObject()
                                                           .Add("kind", kind)
                                                           .Add("name", item->path)
                                                           .Add("lastUpdate", item->lastUpdate)
                                                           .str();
            }
            if (!command.json()) {
                std::fputs(Table({"KIND", "NAME", "LAST UPDATE"}, rows).c_str(), stdout);
            }
            return JsonObject()
                .Add("folder", *folder)
                .Add("status", 0)
                .AddRaw("entries", json + "]");
        });
    });
}

}  // namespace revaduzor_cli
