/*
 * Asks the command service for its problems anew, not from settings.service, and joins them into
 * one message; settings serves only to label sources.
 */
#include "SettingsCheck.h"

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

}  // namespace revaduzor_cli
