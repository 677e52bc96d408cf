// The tool's exit codes, one per class of outcome; the README lists them for scripts.
#pragma once

#include <stdexcept>
#include <string>

namespace revaduzor_cli {

enum class ExitCode : int {
    ok = 0,
    localFile = 1,        // a local file could not be read or written
    usage = 2,            // the command line could not be parsed
    refused = 3,          // the library refused an argument (-1): a path with ':' or '%'
    notSent = 4,          // the library did not send the request (0)
    notFound = 5,         // the service answered "not found"
    serviceStatus = 6,    // the service answered with any other status than success
    transport = 7,        // the command service failed to carry the request
    authOrSettings = 8,   // the daemon refused the credentials, its certificate did not verify,
                          // or the settings are unusable
    differences = 9,      // check found files missing, extra or not the same
    interrupted = 130,    // Ctrl-C or SIGTERM; the request was cancelled
};

// The class of a Response/Status, or of a command-service error reported in its place.
ExitCode ExitCodeForStatus(int status);

// A short name of the class, also the "error" field of --json output.
const char* ExitCodeName(ExitCode code);

// Ends the current command with code; what() is the message for standard error.
class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& message, int status = 0)
        : std::runtime_error(message), code_(code), status_(status) {}
    ExitCode code() const { return code_; }
    // The Response/Status or command-service error behind it, 0 when none.
    int status() const { return status_; }

private:
    ExitCode code_;
    int status_;
};

// A reader's description of a Response/Status or command-service error, for messages.
std::string DescribeStatus(int status);
// The same in the words of the action (1 to 7) the status answers: "no such folder" for a
// listing, "is a folder" for a get, and so on.
std::string DescribeStatus(int status, int action);

}  // namespace revaduzor_cli
