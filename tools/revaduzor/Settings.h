// The settings a command runs with, and where each came from: a flag, else an environment
// variable, else (for the command service's) its settings file, else the default. The command
// service's settings are handed to it through this process's environment before it reads
// them; what it then runs with, and from where, it tells itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "WYCmdSvcSettings.h"

namespace revaduzor_cli {

// What the command line gave; empty strings were not given.
struct CommandLine {
    std::string appId, userId, region, diskId, timeout;
    std::string route, store, endpoint, secretFile, caFile;
    bool json = false;
    bool verbose = false;
    bool quiet = false;
};

struct Setting {
    std::string name;
    std::string value;
    std::string source;
};

struct Settings {
    std::string appId, userId, region;
    int diskId = 1;
    int timeoutMs = 20000;
    // Every setting in effect, for --verbose; the secret itself is never among them.
    std::vector<Setting> shown;
    // What the command service says it runs with.
    WYCmdSvr::SettingsReport service;
    // The command service's variables this process set from its flags: the flag, by variable.
    std::map<std::string, std::string> flagOf;

    // Where a command-service value came from, in the tool's words.
    std::string Label(const WYCmdSvr::SettingSource& source) const;
};

// Resolves every setting and sets the command service's environment variables for the
// flags given. Throws Failure (usage or settings) for a value that can't be used.
Settings ResolveSettings(const CommandLine& given);

}  // namespace revaduzor_cli
