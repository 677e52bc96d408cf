/*
 * Turns settings that were already read into a list of the reasons they can't carry a request, and
 * changes nothing in them. CheckSettings judges the route first and goes on to the endpoint,
 * ca_file and key file only for the network route, gathering a problem for each instead of
 * stopping at the first. The key's entry in settings.inEffect supplies the source each problem
 * names. Files are opened anew on every call, so the same settings can give another answer once a
 * file changes.
 */
#include "SettingsCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "NetworkRoute.h"
#include "Platform.h"
#include "netproto/Protocol.h"

namespace wycmdsvc {

namespace {

using WYCmdSvr::SettingSource;
using WYCmdSvr::SettingsProblem;

// The message for a larger file spells this limit out as 64 KiB, so the two must change together.
constexpr long kMaxSecretBytes = 64 * 1024;

// Points into settings.inEffect: good only while that vector lives unchanged. Null when the key
// has no entry.
const WYCmdSvr::SettingInEffect* Entry(const Settings& settings, const std::string& key) {
    for (const WYCmdSvr::SettingInEffect& entry : settings.inEffect) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A key without an entry gives From::nowhere, so callers need no null check.
SettingSource SourceOf(const Settings& settings, const std::string& key) {
    const WYCmdSvr::SettingInEffect* entry = Entry(settings, key);
    return entry ? entry->source : SettingSource{};
}

SettingsProblem Problem(const std::string& subject, const SettingSource& source,
                        const std::string& why, const std::string& key) {
    SettingsProblem problem;
    problem.subject = subject;
    problem.source = source;
    problem.why = why;
    problem.key = key;
    return problem;
}

// Takes the forms of both platforms wherever it runs: "/k", "\k", "C:\k" and "C:/k" are absolute;
// "C:k" and an empty path are not.
bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// What is wrong with the key file, looked at as the network route reads it; empty when
// nothing is.
std::string SecretProblem(const std::string& path, const SettingSource& source) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // Kept at once, since later library calls may change errno.
        const int error = errno;
        if (error != ENOENT) {
            return std::string("can't be read: ") + std::strerror(error);
        }
        std::string why = "does not exist";
        if (!IsAbsolute(path) && source.from == SettingSource::From::settingsFile) {
            why += "; a relative secret_file is taken from the current folder (" +
                   platform::CurrentFolder() +
                   "), not from beside the settings file: name it in full";
        }
        return why;
    }
    // One byte more than the limit: a file of 65536 bytes passes, and a longer one fills byte
    // 65537 and is refused without being read to its end.
    std::vector<char> bytes(static_cast<std::size_t>(kMaxSecretBytes) + 1);
    // Cleared so that an error left by an earlier call is not reported as this read's.
    errno = 0;
    const std::size_t length = std::fread(bytes.data(), 1, bytes.size(), file);
    const int error = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (error != 0) {
        return std::string("can't be read: ") + std::strerror(error);
    }
    if (length > static_cast<std::size_t>(kMaxSecretBytes)) {
        return "is larger than 64 KiB";
    }
    // Line ends at the end don't count as content, so a file holding just "\r\n" comes down to 0
    // and is reported as empty.
    std::size_t end = length;
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) {
        --end;
    }
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (end == 0) {
        return "is empty";
    }
    netproto::Secret key;
    std::string keyError;
    // Comes last so that a missing, unreadable, oversized or empty file gets its own wording;
    // whatever else the loader refuses gets this one text, and keyError is not passed on.
    if (!netproto::LoadUserKeyFile(path, key, keyError)) {
        return "holds no user key (64 lower-case hex digits)";
    }
    return std::string();
}

}  // namespace

std::vector<SettingsProblem> CheckSettings(const Settings& settings) {
    std::vector<SettingsProblem> problems;
    if (settings.route != "inprocess" && settings.route != "network" && settings.route != "none") {
        problems.push_back(Problem("route '" + settings.route + "'",
                                   SourceOf(settings, "route"),
                                   "is none of inprocess, network, none", "route"));
    }
    // An unknown route leaves here too, with its one problem.
    if (settings.route != "network") {
        return problems;
    }
    // Only whether parsing succeeds matters here; the parsed value goes unused.
    netproto::Endpoint endpoint;
    if (settings.endpoint.empty()) {
        problems.push_back(Problem("the network route", {},
                                   "needs an endpoint host:port or https://host:port "
                                   "(WYCMDSVC_ENDPOINT, or endpoint in the settings file)",
                                   "endpoint"));
    } else if (!ParseEndpoint(settings.endpoint, endpoint)) {
        problems.push_back(Problem("endpoint '" + settings.endpoint + "'",
                                   SourceOf(settings, "endpoint"),
                                   "is not host:port or https://host:port (or "
                                   "[v6 address]:port, the port 1 to 65535)",
                                   "endpoint"));
    }
    // Optional, so an empty name is no problem; a named file need only open, and its content is
    // not looked at.
    if (!settings.caFile.empty()) {
        if (std::FILE* caFile = std::fopen(settings.caFile.c_str(), "rb")) {
            std::fclose(caFile);
        } else {
            problems.push_back(Problem("ca_file '" + settings.caFile + "'",
                                       SourceOf(settings, "ca_file"),
                                       std::string("can't be read: ") + std::strerror(errno),
                                       "ca_file"));
        }
    }
    if (settings.secretFile.empty()) {
        problems.push_back(Problem("the network route", {},
                                   "needs a key file (WYCMDSVC_SECRET_FILE, or secret_file in "
                                   "the settings file)",
                                   "secret_file"));
    } else {
        const SettingSource source = SourceOf(settings, "secret_file");
        const std::string why = SecretProblem(settings.secretFile, source);
        if (!why.empty()) {
            problems.push_back(
                Problem("secret file " + settings.secretFile, source, why, "secret_file"));
        }
    }
    return problems;
}

}  // namespace wycmdsvc
