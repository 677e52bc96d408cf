#include "Settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "Platform.h"

namespace wycmdsvc {

namespace {

constexpr std::size_t kMaxPartSize = 16u * 1024 * 1024;
constexpr int kMaxThreads = 64;

struct Key {
    const char* name;
    const char* envName;
};

const Key kKeys[] = {
    {"route", "WYCMDSVC_ROUTE"},       {"store", "WYCMDSVC_STORE"},
    {"part_size", "WYCMDSVC_PART_SIZE"}, {"threads", "WYCMDSVC_THREADS"},
    {"endpoint", "WYCMDSVC_ENDPOINT"}, {"secret_file", "WYCMDSVC_SECRET_FILE"},
    {"ca_file", "WYCMDSVC_CA_FILE"},
};

std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A whole decimal number within [low, high], or nullopt.
std::optional<unsigned long long> Number(const std::string& text, unsigned long long low,
                                         unsigned long long high) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 12) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(text);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Sets one key; an error message when the key or its value is refused.
std::string Apply(Settings& settings, const std::string& key, const std::string& value) {
    if (key == "route") {
        settings.route = value;
    } else if (key == "store") {
        settings.store = value;
    } else if (key == "part_size") {
        const auto size = Number(value, 1, kMaxPartSize);
        if (!size) {
            return "part_size must be 1 to " + std::to_string(kMaxPartSize) + ", not '" +
                   value + "'";
        }
        settings.partSize = static_cast<std::size_t>(*size);
    } else if (key == "threads") {
        const auto threads = Number(value, 1, kMaxThreads);
        if (!threads) {
            return "threads must be 1 to " + std::to_string(kMaxThreads) + ", not '" + value +
                   "'";
        }
        settings.threads = static_cast<int>(*threads);
    } else if (key == "endpoint") {
        settings.endpoint = value;
    } else if (key == "secret_file") {
        settings.secretFile = value;
    } else if (key == "ca_file") {
        settings.caFile = value;
    } else {
        return "unknown key '" + key + "'";
    }
    return std::string();
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

Settings ParseSettings(const std::string& fileText, const EnvLookup& env,
                       const std::string& dataFolder) {
    Settings settings;
    auto fail = [&settings](const std::string& why) {
        if (settings.error.empty()) {
            settings.error = why;
        }
    };

    std::istringstream lines(fileText);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            fail("line " + std::to_string(number) + ": no '='");
            continue;
        }
        const std::string why =
            Apply(settings, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        if (!why.empty()) {
            fail("line " + std::to_string(number) + ": " + why);
        }
    }

    // An empty variable counts as unset, so a blank override leaves the file's value.
    for (const Key& key : kKeys) {
        const std::optional<std::string> value = env(key.envName);
        if (value && !Trim(*value).empty()) {
            const std::string why = Apply(settings, key.name, Trim(*value));
            if (!why.empty()) {
                fail(std::string(key.envName) + ": " + why);
            }
        }
    }

    // Naming a daemon means talking to it, unless the route variable says otherwise.
    const std::optional<std::string> route = env("WYCMDSVC_ROUTE");
    const std::optional<std::string> endpoint = env("WYCMDSVC_ENDPOINT");
    if ((!route || Trim(*route).empty()) && endpoint && !Trim(*endpoint).empty()) {
        settings.route = "network";
    }

    if (settings.store.empty()) {
        settings.store = dataFolder;
    }
    return settings;
}

Settings LoadSettings() {
    // The file WYCMDSVC_SETTINGS names must be there; set empty, it names no file at all. The
    // one beside the module is read when it is there.
    const std::optional<std::string> named = ProcessEnv("WYCMDSVC_SETTINGS");
    const std::string path =
        named ? *named
              : platform::FolderOf(platform::ModuleFile()) + platform::kDirSeparator +
                    "WYCmdSvc.conf";
    std::string text;
    bool unreadable = false;
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::ostringstream all;
            all << file.rdbuf();
            text = all.str();
        } else {
            unreadable = named.has_value();
        }
    }
    Settings settings = ParseSettings(text, ProcessEnv, platform::UserDataFolder(ProcessEnv));
    if (unreadable && settings.error.empty()) {
        settings.error = "WYCMDSVC_SETTINGS: settings file " + path + " can't be read";
    }
    return settings;
}

}  // namespace wycmdsvc
