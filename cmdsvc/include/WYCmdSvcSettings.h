// The settings the process-wide command service runs with, each with where it came from, and
// every reason they can't be used: what a host shows a user who asks, or who got
// kErrorSettings (which says only that they are unusable).
#pragma once

#include <string>
#include <vector>

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// Where a value came from.
struct SettingSource {
    enum class From {
        nowhere,      // (a problem that concerns no one value)
        defaultValue, // where names what the default stands for, if anything
        settingsFile, // where is the file's path
        environment,  // where is the variable's name
        implied,      // implied by the variable named in where
    };
    From from = From::nowhere;
    std::string where;
};

struct SettingInEffect {
    std::string key;       // as a settings file writes it: "route", "part_size", ...
    std::string variable;  // the environment variable that sets it: "WYCMDSVC_ROUTE"
    std::string value;     // as text; empty when it has none
    SettingSource source;
};

// Reads as: "line <line> of <file>: <why>" for a line of the settings file, else
// "<subject> (<source>) <why>", the source left out when it is nowhere.
struct SettingsProblem {
    std::string subject;  // what is at fault: "part_size '0'", "secret file k"
    SettingSource source; // where the value at fault came from
    int line = 0;         // the settings file's line at fault, from 1; 0 for none
    std::string why;      // "must be a whole number from 1 to 64"
    std::string key;      // the setting concerned; empty when none is
};

struct SettingsReport {
    // The settings file the command service looked for; empty when WYCMDSVC_SETTINGS is set
    // empty, which names none.
    std::string file;
    bool fileNamed = false;  // by WYCMDSVC_SETTINGS; else the one beside the module
    bool fileRead = false;
    // Every known key, in the order the settings file documents them.
    std::vector<SettingInEffect> settings;
    // Empty when requests may run; the secret file is checked at each call.
    std::vector<SettingsProblem> problems;
};

// The settings are read once per process, on the first call of this or wyCmdSvcGetService,
// from the settings file and the environment as they are then.
WYCMDSVC_API SettingsReport wyCmdSvcSettingsReport();

}  // namespace WYCmdSvr
