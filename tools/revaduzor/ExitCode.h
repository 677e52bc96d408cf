// The tool's exit codes, one per class of outcome; the README lists them for scripts.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

    // For work on many entries of which some failed: how many succeeded, and each failure's
    // message.
    Failure& WithPartial(std::size_t succeeded, std::vector<std::string> failures) {
        partial_ = true;
        succeeded_ = succeeded;
        failures_ = std::move(failures);
        return *this;
    }
    bool partial() const { return partial_; }
    std::size_t succeeded() const { return succeeded_; }
    const std::vector<std::string>& failures() const { return failures_; }

private:
    ExitCode code_;
    int status_;
    bool partial_ = false;
    std::size_t succeeded_ = 0;
    std::vector<std::string> failures_;
};

// A reader's description of a Response/Status or command-service error, for messages.
std::string DescribeStatus(int status);
// The same in the words of the action (1 to 7) the status answers: "no such folder" for a
// listing, "is a folder" for a get, and so on.
std::string DescribeStatus(int status, int action);

}  // namespace revaduzor_cli
