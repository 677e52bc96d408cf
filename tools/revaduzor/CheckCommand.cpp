// check: a local folder beside a folder of the store, file by file: what is missing there,
// extra there, or not the same (size or time).
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Command.h"
#include "Tree.h"
#include "TreeComparison.h"
#include "TreeFilter.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {

namespace {

struct CheckArgs {
    std::string local;
    std::string folder;
    TreeOptions tree;
};

// The pointers lead into entries, which must outlive them and must not grow or be reordered
// meanwhile.
std::vector<const TreeEntry*> Pointers(const std::vector<TreeEntry>& entries) {
    std::vector<const TreeEntry*> out;
    for (const TreeEntry& entry : entries) {
        out.push_back(&entry);
    }
    return out;
}

// The differences on standard output (unless --json) and as JSON objects.
std::vector<JsonObject> Report(const Command& command, const std::vector<Difference>& found,
                               std::size_t counts[3]) {
    std::vector<JsonObject> json;
    for (const Difference& difference : found) {
        // The kind's number is the index, and Check reads 0 as missing, 1 as extra and 2 as not
        // the same, so the order of the kinds must match. The counts are only added to; the caller
        // sets them to zero first.
        ++counts[static_cast<int>(difference.kind)];
        const char* kind = KindName(difference.kind);
        if (!command.json()) {
            PrintLine(std::string(kind) + " " + Quoted(difference.relative) +
                      (difference.why.empty() ? "" : ": " + difference.why));
        }
        JsonObject one;
        one.Add("kind", kind).Add("name", difference.relative);
        if (!difference.why.empty()) {
            one.Add("why", difference.why);
        }
        json.push_back(one);
    }
    return json;
}

// Walks both sides, filters both lists, compares them and reports. The differences are printed
// before the result is judged, so they are shown even when the comparison turns out incomplete.
JsonObject Check(Command& command, Session& session, const CheckArgs& args) {
    const LocalTree here = WalkLocal(command, args.local);
    const RemoteTree there = *WalkRemote(command, session, args.folder, args.tree.jobs, false);
    const Filter filter(args.tree.filters);
    // One moment serves both sides, so an age limit can't fall differently between the two calls.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Both sides go through the same filter: a file excluded by its pattern here would otherwise
    // show up as extra in the store.
    const std::vector<TreeEntry> local = Filtered(filter, here.entries, false, now);
    const std::vector<TreeEntry> stored = Filtered(filter, there.entries, true, now);
    const std::vector<Difference> found =
        CompareTrees(Pointers(local), Pointers(stored), args.tree.modifyWindow);
    std::size_t counts[3] = {0, 0, 0};
    const std::vector<JsonObject> json = Report(command, found, counts);
    // A folder here where the store has a file differs too, but is no file here.
    std::set<std::string> named;
    for (const Difference& difference : found) {
        named.insert(difference.relative);
    }
    std::size_t same = 0;
    // Counts local files that no difference names. With a, b and c here, b not the same and d
    // extra in the store, 2 are the same; taking the number of differences from the number of
    // files would give 1.
    for (const TreeEntry& entry : local) {
        if (!entry.folder && named.count(entry.relative) == 0) {
            ++same;
        }
    }
    command.Tell(std::to_string(found.size()) + " differences: " + std::to_string(counts[0]) +
                 " missing in the store, " + std::to_string(counts[1]) + " extra there, " +
                 std::to_string(counts[2]) + " not the same; " + std::to_string(same) +
                 " files the same");
    // Comes before the test for differences, so an incomplete comparison never ends with the plain
    // differences code. When both sides fell short, the local exit code wins.
    if (!here.unreadable.empty() || there.refused > 0) {
        throw Failure(here.unreadable.empty() ? ExitCode::serviceStatus : ExitCode::localFile,
                      "the comparison is incomplete: some folders could not be read or some "
                      "listed names were refused");
    }
    if (!found.empty()) {
        // Set rather than thrown, because finding differences is a result: the object below is
        // still returned, and printed with --json.
        command.EndWith(ExitCode::differences);
    }
    return JsonObject()
        .Add("source", args.local)
        .Add("folder", args.folder)
        .Add("status", 0)
        .Add("same", static_cast<long long>(same))
        .Add("missing", static_cast<long long>(counts[0]))
        .Add("extra", static_cast<long long>(counts[1]))
        .Add("differing", static_cast<long long>(counts[2]))
        .Add("differences", json);
}

}  // namespace

void AddCheckCommand(CLI::App& app, Command& command) {
    // The parser writes into these fields after this function has returned. The callback's copy of
    // the shared pointer keeps them alive until then, while command is held by reference and must
    // outlive the app.
    auto args = std::make_shared<CheckArgs>();
    CLI::App* sub = app.add_subcommand(
        "check", "Compare a local folder with a folder of the store: files missing there, "
                 "extra there, or not the same (size or time); exit 9 when any");
    sub->add_option("local", args->local, "the local folder")->required();
    sub->add_option("folder", args->folder, "the folder in the store")->required();
    sub->add_option("--modify-window", args->tree.modifyWindow,
                    "seconds by which two times of one file may differ (default 0)")
        ->check(CLI::Range(0, 86400));
    sub->add_option("-j,--jobs", args->tree.jobs, "listings in flight at once (default 4)")
        ->check(CLI::Range(1, 64));
    command.AddFilterOptions(*sub, args->tree.filters);
    command.AddCommonOptions(*sub);
    sub->callback([&command, args] {
        command.Run("check", [&](Session& session) { return Check(command, session, *args); });
    });
}

}  // namespace revaduzor_cli
