// get and put: a file's bytes between the store and a local file or the standard streams;
// with -r, a whole tree between a local folder and a folder of the store.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "Command.h"
#include "CopyNames.h"
#include "LocalFiles.h"
#include "Platform.h"
#include "Progress.h"
#include "TreeTransfers.h"
#include "storagesvc/Limits.h"

namespace revaduzor_cli {

namespace {

// The characters that part a local path; where the platform's own separator is / the string is
// simply //.
std::string LocalSeparators() { return {platform::DirSeparator(), '/'}; }

// A destination that names a folder takes the source's own name, as cp does.
std::string StoreTargetOf(const std::string& source, const std::string& dest) {
    const std::optional<std::string> target = StoreTarget(source, dest, LocalSeparators());
    if (!target) {
        throw Failure(ExitCode::usage, "put " + Quoted(source) + " to the folder " + Quoted(dest) +
                                           ": no name to store it under; give the whole path");
    }
    return *target;
}

// Whether output is a folder is looked up on the disk here and handed to LocalTarget; finding no
// name to write to is a usage failure before anything is fetched.
std::string LocalTargetOf(const std::string& path, const std::string& output) {
    const std::optional<std::string> target =
        LocalTarget(path, output, platform::IsLocalFolder(output), LocalSeparators());
    if (!target) {
        throw Failure(ExitCode::usage, "get " + Quoted(path) + " into the folder " +
                                           Quoted(output) + ": the path names no file");
    }
    return *target;
}

// With recursive, path and output name folders; without it, dryRun is the only member of tree the
// callback reads.
struct GetArgs {
    std::string path;
    std::string output = "-";
    bool recursive = false;
    TreeOptions tree;
};

// Without recursive, only dryRun and onlyNew of tree are read; lastUpdate and tags are not passed
// on to PutTree.
struct PutArgs {
    std::string source;
    std::string path;
    std::string lastUpdate;
    std::string tags;
    bool recursive = false;
    TreeOptions tree;
};

// With -r, a file of the same size and time on the other side is left as it is.
void AddSkipOptions(CLI::App& sub, TreeOptions& tree) {
    // Both are kept in tree, where a plain get or put doesn't look at them, so they change nothing
    // without -r.
    sub.add_flag("-I,--ignore-times", tree.ignoreTimes,
                 "with -r, move every file, also one of the same size and time on the other side");
    sub.add_option("--modify-window", tree.modifyWindow,
                   "with -r, seconds by which two times of one file may differ and still be "
                   "the same (default 0; 2 for a FAT disk)")
        ->check(CLI::Range(0, 86400));
}

}  // namespace

// Each subcommand's values live in a shared struct, and its callback holds a copy of the pointer,
// because CLI11 fills and reads them during parsing, after this function has returned.
void AddTransferCommands(CLI::App& app, Command& command) {
    auto get = std::make_shared<GetArgs>();
    CLI::App* getSub = app.add_subcommand("get", "Fetch a file to a local file or stdout");
    getSub->add_option("path", get->path, "the file in the store (with -r, the folder)")
        ->required();
    getSub->add_option("output", get->output,
                       "local file to write, - for stdout (default -); with -r, the folder");
    getSub->add_flag("-r,--recursive", get->recursive,
                     "fetch the folder's whole tree into the local folder, made if missing");
    command.AddTreeOptions(*getSub, get->tree);
    AddSkipOptions(*getSub, get->tree);
    command.AddFilterOptions(*getSub, get->tree.filters);
    command.AddTransferOptions(*getSub);
    command.AddCommonOptions(*getSub);
    getSub->callback([&command, get] {
        command.Run("get", [&](Session& session) {
            // A tree takes path and output as they are: the steps below, which work out one file's
            // name, are for a single file.
            if (get->recursive) {
                if (get->output == "-") {
                    throw Failure(ExitCode::usage, "get -r needs a local folder to write to");
                }
                return GetTree(command, session, get->path, get->output, get->tree);
            }
            // The - is left alone, or it would be taken for a file name; output is overwritten, so
            // the messages and the JSON below name the file really written.
            if (get->output != "-") {
                get->output = LocalTargetOf(get->path, get->output);
            }
            if (command.json() && get->output == "-") {
                throw Failure(ExitCode::usage, "get --json needs an output file");
            }
            // Placed after the target is worked out, so the plan names the real file, and before
            // FetchTarget is made, so a plan leaves the output untouched.
            if (get->tree.dryRun) {
                PrintPlanned("would fetch " + Quoted(get->path) + " to " + Quoted(get->output));
                return JsonObject()
                    .Add("path", get->path)
                    .Add("status", 0)
                    .Add("dryRun", true);
            }
            // Shared with the session, which may still deliver into it until it ends.
            const auto target = std::make_shared<FetchTarget>(get->output);
            // Registered before GetFile is sent, so no part of the payload can arrive without a
            // place to go.
            session.WritePayloadsTo([target](const unsigned char* bytes, std::size_t length) {
                return target->Write(bytes, length);
            });
            Progress progress(command.ShowProgress(), "get");
            const reVaduzor::TaskId id = session.storage().GetFile(
                command.settings().diskId, command.Remote(get->path), 0, command.settings().timeoutMs);
            const Reply reply = command.Expect(session, id, "get " + Quoted(get->path), progress);
            const Item& item = reply.items.front();
            progress.Done();
            // The reply may be good and the local write still have failed; this throws before
            // Commit.
            if (!item.written) {
                throw target->Failed();
            }
            // Last of all, once both the reply and the writing are known to be good: on each
            // earlier throw the output isn't committed.
            target->Commit();
            if (get->output != "-") {
                command.Tell("fetched " + Quoted(get->path) + " to " + Quoted(get->output) + " (" +
                             std::to_string(item.dataBytes) + " bytes)");
            }
            return JsonObject()
                .Add("path", get->path)
                .Add("status", 0)
                .Add("output", get->output)
                .Add("bytes", static_cast<long long>(item.dataBytes))
                .Add("lastUpdate", item.lastUpdate);
        });
    });

    auto put = std::make_shared<PutArgs>();
    CLI::App* putSub = app.add_subcommand(
        "put", "Store a local file or stdin as a file, of " +
                   std::to_string(storagesvc::kMaxFileBytes) + " bytes at most");
    putSub->add_option("source", put->source,
                       "local file to read, - for stdin; with -r, the folder")->required();
    putSub->add_option("path", put->path, "the file in the store; with -r, the folder")
        ->required();
    putSub->add_flag("-r,--recursive", put->recursive,
                     "store the local folder's whole tree in the folder, made if missing");
    putSub->add_flag("--only-new", put->tree.onlyNew,
                     "refuse to replace a file that exists (Option 1)");
    putSub->add_option("--last-update", put->lastUpdate, "LastUpdate text sent with the file");
    putSub->add_option("--tags", put->tags, "Tags text sent with the file");
    command.AddTreeOptions(*putSub, put->tree);
    AddSkipOptions(*putSub, put->tree);
    command.AddFilterOptions(*putSub, put->tree.filters);
    command.AddTransferOptions(*putSub);
    command.AddCommonOptions(*putSub);
    putSub->callback([&command, put] {
        command.Run("put", [&](Session& session) {
            // Here path is the folder that receives the tree's contents, so no name is added to
            // it.
            if (put->recursive) {
                return PutTree(command, session, put->source, put->path, put->tree);
            }
            put->path = StoreTargetOf(put->source, put->path);
            // Returns before the source is read: a plan says nothing of whether that would
            // succeed.
            if (put->tree.dryRun) {
                PrintPlanned("would store " + Quoted(put->source) + " as " + Quoted(put->path));
                return JsonObject()
                    .Add("path", put->path)
                    .Add("status", 0)
                    .Add("dryRun", true);
            }
            Progress reading(command.ShowProgress(), "read");
            // In an optional so that it can be let go before the wait for the reply.
            std::optional<FileBytes> bytes(ReadLocalFile(put->source, reading));
            // Kept apart, because the summary and the JSON need the size after bytes has been
            // reset.
            const std::size_t size = bytes->size();
            Progress progress(command.ShowProgress(), "put");
            // Unlike put -r, which sends each file's own time, this sends the --last-update text
            // as given, empty by default. An empty file goes as a null pointer with length 0.
            const reVaduzor::TaskId id = session.storage().PutFile(
                command.settings().diskId, command.Remote(put->path), put->lastUpdate,
                put->tree.onlyNew ? 1 : 0, put->tags, command.settings().timeoutMs,
                size == 0 ? nullptr : bytes->data(), static_cast<std::uint32_t>(size));
            // -1 and 0 are taken as no task: there is nothing to cancel, and the id goes on to
            // Expect as it is. Standard input can't be read a second time to compare.
            if (id != -1 && id != 0 && put->source != "-") {
                try {
                    ExpectUnchanged(put->source, *bytes);  // a view may have changed meanwhile
                } catch (const Failure&) {
                    // The task is called off before the failure goes on, as it may carry a mix of
                    // old and new bytes.
                    session.storage().Cancel(id);
                    throw;
                }
            }
            // Let go once the library has framed it: the memory, and any hold on the file.
            bytes.reset();
            const Reply reply = command.Expect(session, id, "put " + Quoted(put->path), progress);
            progress.Done();
            command.Tell("stored " + Quoted(put->path) + " (" + std::to_string(size) + " bytes)");
            return JsonObject()
                .Add("path", put->path)
                .Add("status", 0)
                .Add("bytes", static_cast<long long>(size))
                .Add("lastUpdate", reply.items.front().lastUpdate);
        });
    });
}

}  // namespace revaduzor_cli
