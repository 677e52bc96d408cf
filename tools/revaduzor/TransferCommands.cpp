// get and put: a file's bytes between the store and a local file or the standard streams.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "Command.h"
#include "Platform.h"
#include "Progress.h"
#include "storagesvc/Limits.h"

namespace revaduzor_cli {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

Failure TooLarge(const std::string& holder) {
    return Failure(ExitCode::refused, holder + " than the largest file (" +
                                          std::to_string(storagesvc::kMaxFileBytes) +
                                          " bytes); nothing was sent");
}

// The whole input, refused before it is read when its size shows it too large (standard
// input: as soon as its count passes the limit).
std::vector<unsigned char> ReadAll(const std::string& source, Progress& progress) {
    const bool standardInput = source == "-";
    std::FILE* in = standardInput ? stdin : std::fopen(source.c_str(), "rb");
    if (!in) {
        throw Failure(ExitCode::localFile, "cannot open " + source + " for reading");
    }
    struct Closer {
        std::FILE* file;
        bool own;
        ~Closer() {
            if (own) {
                std::fclose(file);
            }
        }
    } closer{in, !standardInput};
    const std::optional<std::uint64_t> size = platform::RegularFileSize(in);
    if (size && *size > storagesvc::kMaxFileBytes) {
        throw TooLarge(source + " holds " + std::to_string(*size) + " bytes, more");
    }
    const Failure grew = TooLarge(standardInput ? std::string("standard input holds more")
                                                : source + " grew, while it was read, to more");
    auto check = [&progress](std::uint64_t done) {
        progress.Bytes(done);
        if (platform::Interrupted()) {
            throw Failure(ExitCode::interrupted, "interrupted; nothing was sent");
        }
    };
    std::vector<unsigned char> bytes;
    if (size) {
        // Read once into a buffer of its final size.
        bytes.resize(static_cast<std::size_t>(*size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n =
                std::fread(bytes.data() + done, 1, std::min(kChunk, bytes.size() - done), in);
            done += n;
            check(done);
            if (n == 0) {
                break;
            }
        }
        bytes.resize(done);
        unsigned char more = 0;
        if (done == *size && std::fread(&more, 1, 1, in) == 1) {
            throw grew;  // the limit was checked against the size it had
        }
    } else {
        // In pieces while the total is unknown: one growing buffer would need half as much
        // again each time it moves.
        std::vector<std::vector<unsigned char>> pieces;
        std::uint64_t total = 0;
        for (;;) {
            std::vector<unsigned char> piece(kChunk);
            const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
            if (total + n > storagesvc::kMaxFileBytes) {
                throw grew;
            }
            total += n;
            piece.resize(n);
            pieces.push_back(std::move(piece));
            check(total);
            if (n < kChunk) {
                break;
            }
        }
        bytes.reserve(static_cast<std::size_t>(total));
        for (std::vector<unsigned char>& piece : pieces) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            std::vector<unsigned char>().swap(piece);
        }
    }
    if (std::ferror(in) != 0) {
        throw Failure(ExitCode::localFile, "cannot read " + source);
    }
    progress.Done();
    return bytes;
}

Failure NotWritten(const std::string& target) {
    if (platform::Interrupted()) {
        return Failure(ExitCode::interrupted, "interrupted; " + target + " left as it was");
    }
    return Failure(ExitCode::localFile, "cannot write " + target);
}

// Where a fetch writes, opened before the request so that the payload goes there from inside
// OnResult, never held a second time. A device, FIFO or socket is written through; a regular
// file is written beside itself under a name of its own and renamed into place by Commit, so
// an interrupted or failed fetch never leaves a truncated file, and two fetches to one name
// each leave a whole file. A symbolic link stays: the file it names is replaced.
class FetchTarget {
public:
    explicit FetchTarget(std::string output) : output_(std::move(output)) {
        if (output_ == "-") {
            file_ = stdout;
            return;
        }
        const platform::WriteTarget target = platform::ResolveWriteTarget(output_);
        finalPath_ = target.path;
        if (target.special) {
            file_ = std::fopen(target.path.c_str(), target.append ? "ab" : "wb");
            if (!file_) {
                throw Failure(ExitCode::localFile, "cannot open " + output_ + " for writing");
            }
            return;
        }
        file_ = platform::CreateBeside(target.path, temporary_);
        if (!file_) {
            throw Failure(ExitCode::localFile, "cannot create a file beside " + output_);
        }
    }
    ~FetchTarget() {
        if (file_ && file_ != stdout) {
            std::fclose(file_);
        }
        if (!temporary_.empty()) {
            std::remove(temporary_.c_str());
        }
    }
    FetchTarget(const FetchTarget&) = delete;
    FetchTarget& operator=(const FetchTarget&) = delete;

    // On the library's thread, inside OnResult.
    bool Write(const unsigned char* bytes, std::size_t length) {
        for (std::size_t done = 0; done < length;) {
            const std::size_t n = std::min(kChunk, length - done);
            if (std::fwrite(bytes + done, 1, n, file_) != n) {
                return false;
            }
            done += n;
        }
        return true;
    }

    // Once the whole payload is written: puts it in place. Throws Failure when it can't.
    void Commit() {
        if (file_ == stdout) {
            if (std::fflush(stdout) != 0) {
                throw Failure(ExitCode::localFile, "cannot write to standard output");
            }
            return;
        }
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed || platform::Interrupted() ||
            (!temporary_.empty() && !platform::MoveReplacing(temporary_, finalPath_))) {
            throw Failed();
        }
        temporary_.clear();
    }

    Failure Failed() const {
        return file_ == stdout ? Failure(ExitCode::localFile, "cannot write to standard output")
                               : NotWritten(output_);
    }

private:
    const std::string output_;
    std::string finalPath_;
    std::string temporary_;  // removed unless committed
    std::FILE* file_ = nullptr;
};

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
            // Shared with the session, which may still deliver into it until it ends.
            const auto target = std::make_shared<FetchTarget>(get->output);
            session.WritePayloadsTo([target](const unsigned char* bytes, std::size_t length) {
                return target->Write(bytes, length);
            });
            Progress progress(command.ShowProgress(), "get");
            const reVaduzor::TaskId id = session.storage().GetFile(
                command.settings().diskId, command.Remote(get->path), 0, command.settings().timeoutMs);
            const Reply reply = command.Expect(session, id, "get " + get->path, progress);
            const Item& item = reply.items.front();
            progress.Done();
            if (!item.written) {
                throw target->Failed();
            }
            target->Commit();
            if (get->output != "-") {
                command.Tell("fetched " + get->path + " to " + get->output + " (" +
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
