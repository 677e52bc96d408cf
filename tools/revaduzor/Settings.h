// The settings a command runs with, and where each came from: a flag, else an environment
// variable, else the command service's settings file, else the default. The command
// service's settings are handed to it through this process's environment, before the
// library loads it.
#pragma once

#include <string>
#include <vector>

#include "SettingsFile.h"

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
    // The command service's settings file, as it reads it.
    SettingsFile file;

    // The setting of that name among shown; an empty one when it is not there.
    Setting Shown(const std::string& name) const;
};

// Resolves every setting and sets the command service's environment variables for the
// flags given. Throws Failure (usage or settings) for a value that can't be used.
Settings ResolveSettings(const CommandLine& given);

}  // namespace revaduzor_cli
