// The command service's settings file: key=value lines, '#' or ';' starting a comment.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace revaduzor_cli {

struct SettingsFile {
    // Where the command service looks, whether or not it exists; empty when
    // WYCMDSVC_SETTINGS is set empty, which names no file.
    std::string path;
    // Named by WYCMDSVC_SETTINGS, so it must be there.
    bool named = false;
    bool readable = false;
    std::map<std::string, std::string> values;
    // Each line the command service refuses, explained with its number.
    std::vector<std::string> problems;
};

// The file named by WYCMDSVC_SETTINGS, else WYCmdSvc.conf beside the loaded command service.
SettingsFile ReadSettingsFile();

// The keys the command service knows, in the order it documents them.
const std::vector<std::string>& KnownSettingKeys();

}  // namespace revaduzor_cli
