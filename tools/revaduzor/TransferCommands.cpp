// get and put: a file's bytes between the store and a local file or the standard streams.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "Command.h"
#include "Platform.h"
#include "Progress.h"

namespace revaduzor_cli {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

std::vector<unsigned char> ReadAll(const std::string& source, Progress& progress) {
    const bool standardInput = source == "-";
    std::FILE* in = standardInput ? stdin : std::fopen(source.c_str(), "rb");
    if (!in) {
        throw Failure(ExitCode::localFile, "cannot open " + source + " for reading");
    }
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> chunk(kChunk);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
        progress.Bytes(bytes.size());
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw Failure(ExitCode::refused, source + " is larger than a request can carry");
        }
        if (platform::Interrupted()) {
            throw Failure(ExitCode::interrupted, "interrupted; nothing was sent");
        }
        if (n < chunk.size()) {
            break;
        }
    }
    const bool failed = std::ferror(in) != 0;
    if (!standardInput) {
        std::fclose(in);
    }
    if (failed) {
        throw Failure(ExitCode::localFile, "cannot read " + source);
    }
    progress.Done();
    return bytes;
}

bool WriteAll(std::FILE* out, const std::vector<unsigned char>& bytes, Progress& progress) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min(kChunk, bytes.size() - done);
        if (std::fwrite(bytes.data() + done, 1, n, out) != n) {
            return false;
        }
        done += n;
        progress.Bytes(done);
    }
    progress.Done();
    return std::fflush(out) == 0;
}

// Writes beside target, then renames into place: an interrupted or failed fetch never
// leaves a truncated file under the target's name.
void WriteBeside(const std::string& target, const std::vector<unsigned char>& bytes,
               Progress& progress) {
    const std::string temporary = target + ".revaduzor-part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        throw Failure(ExitCode::localFile, "cannot create " + temporary);
    }
    const bool written = WriteAll(out, bytes, progress);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || platform::Interrupted() ||
        !platform::MoveReplacing(temporary, target)) {
        std::remove(temporary.c_str());
        if (platform::Interrupted()) {
            throw Failure(ExitCode::interrupted, "interrupted; " + target + " left as it was");
        }
        throw Failure(ExitCode::localFile, "cannot write " + target);
    }
}

struct GetArgs {
    std::string path;
    std::string output = "-";
};

struct PutArgs {
    std::string source;
    std::string path;
    std::string lastUpdate;
    std::string tags;
    bool onlyNew = false;
};

}  // namespace

void AddTransferCommands(CLI::App& app, Command& command) {
    auto get = std::make_shared<GetArgs>();
    CLI::App* getSub = app.add_subcommand("get", "Fetch a file to a local file or stdout");
    getSub->add_option("path", get->path, "the file in the store")->required();
    getSub->add_option("output", get->output, "local file to write, - for stdout (default -)");
    command.AddCommonOptions(*getSub);
    getSub->callback([&command, get] {
        command.Run("get", [&](Session& session) {
            if (command.json() && get->output == "-") {
                throw Failure(ExitCode::usage, "get --json needs an output file");
            }
            Progress progress(command.ShowProgress(), "get");
            const reVaduzor::TaskId id = session.storage().GetFile(
                command.settings().diskId, command.Remote(get->path), 0, command.settings().timeoutMs);
            const Reply reply = command.Expect(session, id, "get " + get->path, progress);
            const Item& item = reply.items.front();
            progress.Done();
            Progress writing(command.ShowProgress(), "write");
            if (get->output == "-") {
                if (!WriteAll(stdout, item.data, writing)) {
                    throw Failure(ExitCode::localFile, "cannot write to standard output");
                }
            } else {
                WriteBeside(get->output, item.data, writing);
                command.Tell("fetched " + get->path + " to " + get->output + " (" +
                             std::to_string(item.data.size()) + " bytes)");
            }
            return JsonObject()
                .Add("path", get->path)
                .Add("status", 0)
                .Add("output", get->output)
                .Add("bytes", static_cast<long long>(item.data.size()))
                .Add("lastUpdate", item.lastUpdate);
        });
    });

    auto put = std::make_shared<PutArgs>();
    CLI::App* putSub = app.add_subcommand("put", "Store a local file or stdin as a file");
    putSub->add_option("source", put->source, "local file to read, - for stdin")->required();
    putSub->add_option("path", put->path, "the file in the store")->required();
    putSub->add_flag("--only-new", put->onlyNew,
                     "refuse to replace a file that exists (Option 1)");
    putSub->add_option("--last-update", put->lastUpdate, "LastUpdate text sent with the file");
    putSub->add_option("--tags", put->tags, "Tags text sent with the file");
    command.AddCommonOptions(*putSub);
    putSub->callback([&command, put] {
        command.Run("put", [&](Session& session) {
            Progress reading(command.ShowProgress(), "read");
            const std::vector<unsigned char> bytes = ReadAll(put->source, reading);
            Progress progress(command.ShowProgress(), "put");
            const reVaduzor::TaskId id = session.storage().PutFile(
                command.settings().diskId, command.Remote(put->path), put->lastUpdate, put->onlyNew ? 1 : 0,
                put->tags, command.settings().timeoutMs, bytes.empty() ? nullptr : bytes.data(),
                static_cast<std::uint32_t>(bytes.size()));
            const Reply reply = command.Expect(session, id, "put " + put->path, progress);
            progress.Done();
            command.Tell("stored " + put->path + " (" + std::to_string(bytes.size()) +
                         " bytes)");
            return JsonObject()
                .Add("path", put->path)
                .Add("status", 0)
                .Add("bytes", static_cast<long long>(bytes.size()))
                .Add("lastUpdate", reply.items.front().lastUpdate);
        });
    });
}

}  // namespace revaduzor_cli
