#include "SettingsCheck.h"

#include <cstdio>
#include <optional>

#include "Output.h"
#include "Platform.h"

namespace revaduzor_cli {

std::string ExplainUnusableSettings(const Settings& settings) {
    std::string joined;
    for (const WYCmdSvr::SettingsProblem& problem : WYCmdSvr::wyCmdSvcSettingsReport().problems) {
        std::string text;
        // A positive line number means a place in a file, otherwise the subject is named.
        if (problem.line > 0) {
            text = "line " + std::to_string(problem.line) + " of " + problem.source.where +
                   ": " + problem.why;
        } else {
            const std::string source = settings.Label(problem.source);
            text = problem.subject + (source.empty() ? "" : " (" + source + ")") + " " +
                   problem.why;
        }
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
}

std::string ExplainAuthenticationRefused(const Settings& settings) {
    std::string text = "the key was checked for user id " + Quoted(settings.userId) +
                       " and app id " + Quoted(settings.appId);
    for (const Setting& setting : settings.shown) {
        if (setting.name == "user-id" && setting.source == "default") {
            text += settings.userId == platform::LoginName()
                        ? " (no --user-id or REVADUZOR_USER_ID: your login name)"
                        : " (no --user-id or REVADUZOR_USER_ID: the default)";
        }
    }
    return text;
}

std::string WarnOfOpenKeyFile(const Settings& settings) {
    std::string route;
    std::string keyFile;
    for (const WYCmdSvr::SettingInEffect& s : settings.service.settings) {
        if (s.key == "route") route = s.value;
        if (s.key == "secret_file") keyFile = s.value;
    }
    if (route != "network" || keyFile.empty()) {
        return {};
    }
    const std::optional<unsigned> mode = platform::OpenToOthers(keyFile);
    if (!mode) {
        return {};
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", *mode);
    return "warning: the key file " + Quoted(keyFile) + " may be read by others (permissions " +
           octal + "); whoever reads it can act as its user: chmod 600 " + Quoted(keyFile);
}

}  // namespace revaduzor_cli
