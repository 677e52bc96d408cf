#include "Command.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "Platform.h"
#include "RefusedPath.h"
#include "SettingsCheck.h"
#include "TreeTransfers.h"
#include "WYCmdSvcErrors.h"
#include "WYCmdSvcFailure.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

Command::Command() = default;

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
    sub.add_flag("-v,--verbose", given_.verbose, "print the settings in effect on stderr")
        ->group(output);
    sub.add_flag("-q,--quiet", given_.quiet, "no progress and no messages but errors")
        ->group(output);
}

void Command::AddTreeOptions(CLI::App& sub, TreeOptions& options) {
    sub.add_option("-j,--jobs", options.jobs, "requests in flight at once (default 4)")
        ->check(CLI::Range(1, 64));
    sub.add_flag("-n,--dry-run", options.dryRun, "say what would be done, and do nothing");
}

std::string Command::Remote(const std::string& path) const {
    // The library's rule: region CN declares gb2312, every other big5.
    const bool china = settings_.region == "CN" || settings_.region == "cn" ||
                       settings_.region == "Cn" || settings_.region == "cN";
    const std::string encoding = china ? "gb2312" : "big5";
    const std::optional<std::string> converted = platform::ToRequestEncoding(path, encoding);
    if (!converted) {
        throw Failure(ExitCode::refused, Quoted(path) + " can't be written in " + encoding +
                                             ", the encoding of region " + settings_.region);
    }
    return *converted;
}

bool Command::ShowProgress() const {
    return !given_.quiet && !given_.json && platform::StderrIsTerminal();
}

void Command::Tell(const std::string& message) const {
    if (!given_.quiet && !given_.json) {
        PrintMessage(message);
    }
}

void Command::Run(const std::string& name, const std::function<JsonObject(Session&)>& body) {
    try {
        settings_ = ResolveSettings(given_);
        const std::string keyWarning = WarnOfOpenKeyFile(settings_);
        if (!keyWarning.empty()) {
            PrintMessage(keyWarning);
        }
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
        {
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
        exitCode_ = 0;
    } catch (const Failure& caught) {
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
            if (failure.partial()) {
                error.Add("succeeded", static_cast<long long>(failure.succeeded()))
                    .Add("failures", failure.failures());
            }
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
    std::fflush(stdout);
}

Reply Command::Expect(Session& session, reVaduzor::TaskId id, const std::string& what,
                      Progress& progress) {
    if (id == -1) {
        throw Session::RefusedByLibrary(what);
    }
    Reply reply = session.Await(id, WaitMs(), progress);
    Check(reply, what);
    return reply;
}

int Command::WaitMs() const {
    // A listing always has the default time-out of 20000 ms, whatever --timeout says.
    return std::max(settings_.timeoutMs, 20000);
}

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
