// The command service's own settings: key=value lines from a settings file, then environment
// variables, which win. Read once, when the process-wide service is made.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WYCmdSvcSettings.h"

namespace wycmdsvc {

// The defaults are those of the key table in Settings.cpp, which the constructor applies.
struct Settings {
    Settings();

    // Which route carries the requests: "inprocess" (services registered in this process), or
    // "none": the module then offers no command service (wyCmdSvcGetService gives null).
    std::string route;
    // The embedded store's folder; the user's data folder unless set.
    std::string store;
    // Bytes per reply part; the last part may be shorter.
    std::size_t partSize = 0;
    // Worker threads that run requests.
    int threads = 0;
    // For the network route: where the daemon listens, and the file holding the shared secret.
    // An https://host:port endpoint means TLS, verified against caFile (PEM) or, when it is
    // empty, the system's store.
    std::string endpoint;
    std::string secretFile;
    std::string caFile;
    // Empty when the settings can be used; else why not (every request then fails with
    // kErrorSettings).
    std::string error;

    // For the report: each known key's value and where it came from, in the key table's
    // order; what was refused while reading (error tells the first); the file read.
    std::vector<WYCmdSvr::SettingInEffect> inEffect;
    std::vector<WYCmdSvr::SettingsProblem> problems;
    std::string file;
    bool fileNamed = false;
    bool fileRead = false;
};

// A problem in words, its source named as the command service knows it.
std::string ProblemText(const WYCmdSvr::SettingsProblem& problem);

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Defaults, then the lines of fileText (read from filePath, which problems name), then the
// environment, where WYCMDSVC_ENDPOINT implies the network route unless WYCMDSVC_ROUTE is set.
// dataFolder is the store's default.
Settings ParseSettings(const std::string& fileText, const EnvLookup& env,
                       const std::string& dataFolder, const std::string& filePath = "");

// The settings file beside the module that holds this code when it is there, or the one named
// by WYCMDSVC_SETTINGS, which must be (none when it is set empty); the environment; the
// platform's user data folder.
Settings LoadSettings();

}  // namespace wycmdsvc
