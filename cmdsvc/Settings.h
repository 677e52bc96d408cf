// The command service's own settings: key=value lines from a settings file, then environment
// variables, which win. Read once, when the process-wide service is made.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace wycmdsvc {

struct Settings {
    // Which route carries the requests: "inprocess" (services registered in this process), or
    // "none": the module then offers no command service (wyCmdSvcGetService gives null).
    std::string route = "inprocess";
    // The embedded store's folder; the user's data folder unless set.
    std::string store;
    // Bytes per reply part; the last part may be shorter.
    std::size_t partSize = 64 * 1024;
    // Worker threads that run requests.
    int threads = 4;
    // For the network route: where the daemon listens, and the file holding the shared secret.
    // An https://host:port endpoint means TLS, verified against caFile (PEM) or, when it is
    // empty, the system's store.
    std::string endpoint;
    std::string secretFile;
    std::string caFile;
    // Empty when the settings can be used; else why not (every request then fails with
    // kErrorSettings).
    std::string error;
};

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Defaults, then the lines of fileText, then the environment, where WYCMDSVC_ENDPOINT implies
// the network route unless WYCMDSVC_ROUTE is set. dataFolder is the store's default.
Settings ParseSettings(const std::string& fileText, const EnvLookup& env,
                       const std::string& dataFolder);

// The settings file beside the module that holds this code when it is there, or the one named
// by WYCMDSVC_SETTINGS, which must be (none when it is set empty); the environment; the
// platform's user data folder.
Settings LoadSettings();

}  // namespace wycmdsvc
