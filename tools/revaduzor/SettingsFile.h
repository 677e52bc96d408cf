// The command service's settings file: key=value lines, '#' or ';' starting a comment.
#pragma once

#include <map>
#include <string>

namespace revaduzor_cli {

struct SettingsFile {
    std::string path;  // where the command service looks, whether or not it exists
    std::map<std::string, std::string> values;
};

// The file named by WYCMDSVC_SETTINGS, else WYCmdSvc.conf beside the loaded command service.
SettingsFile ReadSettingsFile();

}  // namespace revaduzor_cli
