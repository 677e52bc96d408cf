/*
 * Turns a status number into an exit code or into words. The number may come from the storage
 * service or from the command service that carries the request, and its value tells which. Given
 * an action as well, DescribeStatus first tries the wordings that depend on it and falls back on
 * the plain description, so messages can differ by action while the exit code does not.
 */
#include "ExitCode.h"

#include "WYCmdSvcErrors.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

ExitCode ExitCodeForStatus(int status) {
    if (status == 0) {
        return ExitCode::ok;
    }
    if (status == static_cast<int>(storagesvc::Status::notFound)) {
        return ExitCode::notFound;
    }
    // Tested before the wider range below, which would class such errors as transport failures.
    if (status == WYCmdSvr::kErrorAuthenticationRefused || status == WYCmdSvr::kErrorSettings ||
        status == WYCmdSvr::kErrorCertificateNotVerified) {
        return ExitCode::authOrSettings;
    }
    // Every other code from 1000 up is the command service's, not the storage service's.
    if (status > 1000) {
        return ExitCode::transport;
    }
    // Storage statuses without a class of their own end here, such as 4, "folder not empty".
    return ExitCode::serviceStatus;
}

const char* ExitCodeName(ExitCode code) {
    switch (code) {
        case ExitCode::ok: return "ok";
        case ExitCode::localFile: return "local-file";
        case ExitCode::usage: return "usage";
        case ExitCode::refused: return "refused-argument";
        case ExitCode::notSent: return "not-sent";
        case ExitCode::notFound: return "not-found";
        case ExitCode::serviceStatus: return "service-status";
        case ExitCode::transport: return "transport";
        case ExitCode::authOrSettings: return "authentication-or-settings";
        case ExitCode::differences: return "differences";
        case ExitCode::interrupted: return "interrupted";
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators will point out a new code without a name.
    return "unknown";
}

std::string DescribeStatus(int status, int action) {
    // The two statuses whose meaning depends on what the path was meant to be.
    const bool folderAction = action == 1 || action == 6 || action == 7;
    // An action outside 1 to 7 is neither kind and gets the plain description.
    const bool fileAction = action >= 2 && action <= 5;
    // Status 1 reads "no such folder" for action 1 and "no such file" for action 4; action 3
    // writes a file, so what is missing there is a folder on its path.
    if (status == 1 && (folderAction || fileAction)) {
        return folderAction ? "no such folder" : action == 3 ? "no such folder on its way"
                                                              : "no such file";
    }
    // A store refuses new files with this status once it is full, and reads on.
    if (status == static_cast<int>(storagesvc::Status::storageFailure) && action == 3) {
        return "storage failure: the file was not stored (the store may be full; listing, "
               "fetching and deleting still work)";
    }
    // The entry is the opposite of what the action wanted: status 11 is "is a file" for action 1
    // and "is a folder" for action 2.
    if (status == 11 && (folderAction || fileAction)) {
        return folderAction ? "is a file" : "is a folder";
    }
    return DescribeStatus(status);
}

std::string DescribeStatus(int status) {
    // Indexed by status, so the order is fixed and a new text goes at the end: 0 is "success", 12
    // "over the user's quota".
    static const char* const kStorage[] = {
        "success", "not found", "already exists", "path refused", "folder not empty",
        "bad request", "too large", "name not writable in the request's encoding",
        "storage failure", "wrong user", "unsupported encoding", "wrong kind of entry",
        "over the user's quota",
    };
    switch (status) {
        case WYCmdSvr::kErrorTimeout: return "timed out";
        case WYCmdSvr::kErrorNoSuchService: return "no such service";
        case WYCmdSvr::kErrorConnectionFailed: return "could not connect";
        case WYCmdSvr::kErrorConnectionLost: return "connection lost";
        case WYCmdSvr::kErrorAuthenticationRefused: return "authentication refused";
        case WYCmdSvr::kErrorUnreadableAnswer: return "unreadable answer";
        case WYCmdSvr::kErrorSettings: return "command service settings unusable";
        case WYCmdSvr::kErrorRefusedByService: return "refused by the daemon";
        case WYCmdSvr::kErrorOutOfMemory: return "memory ran out";
        case WYCmdSvr::kErrorReplyCutShort: return "the reply was cut short";
        case WYCmdSvr::kErrorCertificateNotVerified:
            return "the daemon's TLS certificate did not verify (ca_file, or the endpoint's host "
                   "name)";
        default: break;
    }
    // Checks both ends before indexing: 13 or -1 has no text and comes out as "status 13" or
    // "status -1".
    if (status >= 0 && status < static_cast<int>(sizeof kStorage / sizeof kStorage[0])) {
        return kStorage[status];
    }
    return "status " + std::to_string(status);
}

}  // namespace revaduzor_cli
