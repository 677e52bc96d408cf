/*
 * Holds what the subcommands share: their common options, the settings and limits made from them,
 * and the one way a command runs and ends. The parser fills the option fields first; Run then
 * resolves them, opens a session, calls the subcommand's body and turns its result or Failure into
 * output and an exit code. Remote, WaitMs and the over-quota message read the resolved settings,
 * so they are of use only from within a body. Expect and Check turn an answer's status into a
 * Failure, which Run reports.
 */
#include "Command.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "FilterRules.h"
#include "LogFile.h"
#include "MachineMemory.h"
#include "MemoryBudget.h"
#include "Platform.h"
#include "RefusedPath.h"
#include "SettingsCheck.h"
#include "TreeTransfers.h"
#include "UsageQuery.h"
#include "WYCmdSvcErrors.h"
#include "WYCmdSvcFailure.h"
#include "storagesvc/Status.h"
#include "wire/Encodings.h"

namespace revaduzor_cli {

Command::Command() = default;

// Each subcommand that calls this binds the same given_ fields, and the one on the command line
// fills them. The defaults named in the help are only text here; ResolveSettings works out the
// values in effect.
void Command::AddCommonOptions(CLI::App& sub) {
    const char* identity = "Identity";
    sub.add_option("--app-id", given_.appId, "application id (env REVADUZOR_APP_ID; revaduzor)")
        ->group(identity);
    sub.add_option("--user-id", given_.userId,
                   "user id (env REVADUZOR_USER_ID; your login name)")->group(identity);
    sub.add_option("--region", given_.region,
                   "region: CN sends gb2312, any other big5 (env REVADUZOR_REGION; CN)")
        ->group(identity);
    sub.add_option("--disk-id", given_.diskId, "disk id (env REVADUZOR_DISK_ID; 1)")
        ->group(identity);
    sub.add_option("--timeout", given_.timeout,
                   "time-out in milliseconds (env REVADUZOR_TIMEOUT; 20000)")->group(identity);

    const char* service = "Command service";
    sub.add_option("--store", given_.store,
                   "embedded store folder (env WYCMDSVC_STORE; your data folder)")
        ->group(service);
    sub.add_option("--endpoint", given_.endpoint,
                   "daemon endpoint host:port, or https://host:port for TLS; implies --route "
                   "network (env WYCMDSVC_ENDPOINT)")
        ->group(service);
    sub.add_option("--key-file,--secret-file", given_.secretFile,
                   "file holding your user's key (env WYCMDSVC_SECRET_FILE)")
        ->group(service);
    sub.add_option("--ca-file", given_.caFile,
                   "over https: the CA certificate (PEM) the daemon's must be issued by; the "
                   "system's store when none (env WYCMDSVC_CA_FILE)")
        ->group(service);
    sub.add_option("--route", given_.route, "inprocess or network (env WYCMDSVC_ROUTE)")
        ->check(CLI::IsMember({"inprocess", "network"}))->group(service);

    const char* output = "Output";
    sub.add_flag("--json", given_.json, "print the result as one JSON object")->group(output);
    sub.add_flag("-v,--verbose", given_.verbose,
                 "print the settings in effect, and what became of each file, on stderr")
        ->group(output);
    sub.add_option("--log-file", logFile_,
                   "also append every message (with -v, every file's line) to this file, each "
                   "with its time")->group(output);
    sub.add_flag("-q,--quiet", given_.quiet, "no progress and no messages but errors")
        ->group(output);
}

void Command::AddTreeOptions(CLI::App& sub, TreeOptions& options) {
    sub.add_option("-j,--jobs", options.jobs, "requests in flight at once (default 4)")
        ->check(CLI::Range(1, 64));
    sub.add_flag("-n,--dry-run", options.dryRun, "say what would be done, and do nothing");
}

void Command::AddFilterOptions(CLI::App& sub, FilterOptions& options) {
    const char* filters = "Filters";
    // Each --exclude takes exactly one value, so positional arguments after it aren't swallowed,
    // and repeated ones are all kept: "--exclude *.o --exclude *.tmp src" gives two patterns and
    // leaves src alone. --include works alike.
    sub.add_option("--exclude", options.exclude,
                   "leave out files matching this pattern (*, **, ?, [...], {a,b}; a leading / "
                   "matches from the top); tried before any --include")
        ->group(filters)->allow_extra_args(false)->take_all();
    sub.add_option("--include", options.include, "take only files matching one such pattern")
        ->group(filters)->allow_extra_args(false)->take_all();
    sub.add_option("--min-size", options.minSize, "leave out files smaller than this (10K, 5M)")
        ->group(filters);
    sub.add_option("--max-size", options.maxSize, "leave out files larger than this (10K, 5M)")
        ->group(filters);
    sub.add_option("--max-age", options.maxAge,
                   "leave out files last changed longer ago than this (90s, 10m, 2h, 3d, 1w)")
        ->group(filters);
}

// Both values are kept as text and parsed in ResolveLimits, so a bad one becomes a Failure inside
// Run, reported like the others and as JSON with --json.
void Command::AddTransferOptions(CLI::App& sub) {
    sub.add_option("--max-memory", maxMemory_,
                   "bytes of files in flight at once across --jobs (10K, 256M; default an "
                   "eighth of the machine's memory, from 64M to 1G); one file always goes")
        ->group("Transfers");
    sub.add_option("--bwlimit", bwlimit_,
                   "bytes a second on average (10K, 1.5M); each file goes whole, later ones "
                   "wait their turn")->group("Transfers");
}

// Starts from fresh defaults and lets a given option replace its own limit. It throws on text that
// is no byte count, so it must be called where a Failure is caught, as in Run.
void Command::ResolveLimits() {
    limits_ = TransferLimits();
    limits_.maxMemory = DefaultMaxMemory(platform::PhysicalMemoryBytes());
    if (!maxMemory_.empty()) {
        const std::optional<std::uint64_t> bytes = ParseByteCount(maxMemory_);
        if (!bytes) {
            throw Failure(ExitCode::usage, "--max-memory takes bytes such as 64M or 1G, not '" +
                                               maxMemory_ + "'");
        }
        limits_.maxMemory = *bytes;
    }
    if (!bwlimit_.empty()) {
        const std::optional<std::uint64_t> rate = ParseByteCount(bwlimit_);
        // A rate of 0 parses but is refused, as nothing could ever be sent at that pace.
        // --max-memory has no such test.
        if (!rate || *rate == 0) {
            throw Failure(ExitCode::usage, "--bwlimit takes bytes a second such as 500K or 2M, "
                                           "not '" + bwlimit_ + "'");
        }
        limits_.bytesPerSecond = *rate;
    }
}

// Gives the path as the bytes to send, in the encoding of the region in effect. A path with a
// character that encoding lacks throws here, before any request is made with it.
std::string Command::Remote(const std::string& path) const {
    const std::string encoding(wire::EncodingFor(settings_.region));
    const std::optional<std::string> converted = platform::ToRequestEncoding(path, encoding);
    if (!converted) {
        throw Failure(ExitCode::refused, Quoted(path) + " can't be written in " + encoding +
                                             ", the encoding of region " + settings_.region);
    }
    return *converted;
}

// Progress is drawn only for someone watching: not with --quiet or --json, and not when standard
// error goes to a file or a pipe.
bool Command::ShowProgress() const {
    return !given_.quiet && !given_.json && platform::StderrIsTerminal();
}

void Command::Tell(const std::string& message) const {
    if (!given_.quiet && !given_.json) {
        PrintMessage(message);
    }
}

// Without -v the line goes nowhere. With it, --quiet and --json silence only standard error; the
// log still gets the line.
void Command::Verbose(const std::string& line) const {
    if (!given_.verbose) {
        return;
    }
    if (!given_.quiet && !given_.json) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    WriteLog(line);
}

// Runs one subcommand from its settings to its exit code. A Failure from any step, the body
// included, ends here as a message and a code and isn't passed on to the caller.
void Command::Run(const std::string& name, const std::function<JsonObject(Session&)>& body) {
    try {
        // Opened before the other steps, so that what they have to say can reach the log as well.
        if (!logFile_.empty()) {
            OpenLogFile(logFile_);
        }
        ResolveLimits();
        settings_ = ResolveSettings(given_);
        const std::string keyWarning = WarnOfOpenKeyFile(settings_);
        if (!keyWarning.empty()) {
            // Printed directly and not through Tell, so --quiet and --json don't hold it back.
            PrintMessage(keyWarning);
        }
        // Printed before the session opens, so the settings can be seen even when opening it fails
        // because of them.
        if (given_.verbose) {
            const WYCmdSvr::SettingsReport& report = settings_.service;
            std::fprintf(stderr, "settings file %s (%s)\n",
                         report.file.empty() ? "(none)" : report.file.c_str(),
                         report.fileNamed  ? "environment WYCMDSVC_SETTINGS"
                         : report.fileRead ? "beside the command service"
                                           : "beside the command service, absent");
            for (const Setting& s : settings_.shown) {
                std::fprintf(stderr, "setting %s = %s (%s)\n", s.name.c_str(), s.value.c_str(),
                             s.source.c_str());
            }
        }
        // With --json the one document holds what --dry-run would do.
        KeepPlanned(given_.json);
        JsonObject result;
        // Reset before the body runs, since the body may set another code through EndWith without
        // failing, as check does when it finds differences.
        endWith_ = ExitCode::ok;
        {
            // The session lives in this block only, so it is gone before the result is printed.
            Session session(settings_);
            session.TellPauses(!given_.quiet);
            result = body(session);
        }
        if (given_.json) {
            const std::vector<std::string> planned = TakePlanned();
            if (!planned.empty()) {
                result.Add("would", planned);
            }
            PrintLine(JsonObject().Add("command", name).Add("result", result).str());
        }
        exitCode_ = static_cast<int>(endWith_);
    } catch (const Failure& caught) {
        // A copy, because the explanations below replace it with a Failure of the same code and
        // status and a longer message.
        Failure failure = caught;
        if (failure.status() == WYCmdSvr::kErrorSettings) {
            // The command service only says that its settings are unusable, not why.
            const std::string why = ExplainUnusableSettings(settings_);
            if (!why.empty()) {
                failure = Failure(failure.code(), std::string(failure.what()) + ": " + why,
                                  failure.status());
            }
        } else if (failure.status() == WYCmdSvr::kErrorAuthenticationRefused) {
            failure = Failure(failure.code(),
                              std::string(failure.what()) + ": " +
                                  ExplainAuthenticationRefused(settings_),
                              failure.status());
        }
        // Set before the return below, so that a failure with an empty message still gives its
        // exit code.
        exitCode_ = static_cast<int>(failure.code());
        if (*failure.what() == '\0') {
            return;  // nothing worth saying, and maybe nowhere to say it
        }
        PrintMessage(failure.what());
        if (given_.json) {
            JsonObject error;
            error.Add("command", name).Add("error", ExitCodeName(failure.code()));
            if (failure.status() != 0) {
                error.Add("status", failure.status());
            }
            // A batch that stopped midway carries what it had finished: how many jobs succeeded
            // and the message of each that failed.
            if (failure.partial()) {
                error.Add("succeeded", static_cast<long long>(failure.succeeded()))
                    .Add("failures", failure.failures());
            }
            // Steps planned before the failure are reported too, under the same name as in a
            // successful result.
            const std::vector<std::string> planned = TakePlanned();
            if (!planned.empty()) {
                error.Add("would", planned);
            }
            PrintLine(error.Add("message", failure.what()).str());
        }
        exitCode_ = static_cast<int>(failure.code());
    } catch (const std::bad_alloc&) {
        PrintMessage("not enough memory for " + name);
        exitCode_ = static_cast<int>(ExitCode::localFile);
    }
    // Pushes buffered output out now, so that the result doesn't wait in the buffer after the
    // command has ended.
    std::fflush(stdout);
    CloseLogFile();
}

// Waits for one answer and returns it only when its status is 0; every other outcome throws. The
// test for items comes before Status is read, and an answer without items is left for Check to
// refuse.
Reply Command::Expect(Session& session, reVaduzor::TaskId id, const std::string& what,
                      Progress& progress) {
    if (id == -1) {
        throw Session::RefusedByLibrary(what);
    }
    Reply reply = session.Await(id, WaitMs(), progress);
    if (!reply.items.empty() && reply.Status() == static_cast<int>(storagesvc::Status::overQuota)) {
        // Throws when the daemon gives its figures. When it returns, Check below throws for the
        // same status with the plain description.
        ExplainOverQuota(what);
    }
    Check(reply, what);
    return reply;
}

void Command::ExplainOverQuota(const std::string& what) const {
    const int status = static_cast<int>(storagesvc::Status::overQuota);
    std::string message;
    try {
        message = OverQuotaMessage(settings_.userId, AskUsage(settings_));
    } catch (const Failure&) {
        return;  // the daemon can't tell its figures now: the status alone says it
    }
    // Thrown outside the try, whose catch would otherwise swallow this Failure along with those of
    // AskUsage.
    throw Failure(ExitCodeForStatus(status),
                  what + ": " + message + " (status " + std::to_string(status) + ")", status);
}

int Command::WaitMs() const {
    // A listing always has the default time-out of 20000 ms, whatever --timeout says.
    return std::max(settings_.timeoutMs, 20000);
}

// Returns for status 0 and for alsoFine, which lets a caller accept one more status; it must then
// read the status itself to tell the two apart. An answer without items has no status to read and
// counts as a transport failure.
void Command::Check(const Reply& reply, const std::string& what, int alsoFine) {
    if (reply.items.empty()) {
        throw Failure(ExitCode::transport, what + ": an answer without a result");
    }
    const int status = reply.Status();
    if (status != 0 && status != alsoFine) {
        std::string message = what + ": " + DescribeStatus(status, reply.type) + " (status " +
                              std::to_string(status) + ")";
        if (status == static_cast<int>(storagesvc::Status::pathRefused)) {
            const std::string why = WhyPathRefused(what);
            message += why.empty() ? "" : ": " + why;
        } else if (status > 1000 && status != WYCmdSvr::kErrorAuthenticationRefused) {
            // The code says what kind of failure; the route says what it ran into.
            const std::string why = WYCmdSvr::wyCmdSvcLastFailure(status);
            message += why.empty() ? "" : ": " + why;
        }
        throw Failure(ExitCodeForStatus(status), message, status);
    }
}

}  // namespace revaduzor_cli
