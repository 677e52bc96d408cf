#include "SettingsFile.h"

#include <fstream>

#include "Platform.h"

namespace revaduzor_cli {

namespace {

std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string SettingsPath() {
    if (const auto named = platform::Env("WYCMDSVC_SETTINGS")) {
        return *named;
    }
    const std::string module = platform::LoadedModuleFile("WYCmdSvc");
    const std::size_t slash = module.find_last_of("/\\");
    if (slash == std::string::npos) {
        return "WYCmdSvc.conf";
    }
    return module.substr(0, slash + 1) + "WYCmdSvc.conf";
}

}  // namespace

SettingsFile ReadSettingsFile() {
    SettingsFile file;
    file.path = SettingsPath();
    std::ifstream in(file.path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        line = Trim(line);
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string::npos) {
            continue;  // the command service itself reports lines it can't read
        }
        file.values[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    return file;
}

}  // namespace revaduzor_cli
