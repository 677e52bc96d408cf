#include "Settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include "ExitCode.h"
#include "Platform.h"
#include "SettingsFile.h"

namespace revaduzor_cli {

namespace {

struct Resolved {
    std::string value;
    std::string source;
};

Resolved Pick(const std::string& flag, const char* flagName, const char* envName,
              const std::string& fallback) {
    if (!flag.empty()) {
        return {flag, std::string("--") + flagName};
    }
    if (const auto env = platform::Env(envName)) {
        return {*env, std::string("environment ") + envName};
    }
    return {fallback, "default"};
}

int Number(const Resolved& setting, const char* name, long low, long high) {
    const std::string& text = setting.value;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
        throw Failure(ExitCode::usage, std::string(name) + " must be a whole number from " +
                                           std::to_string(low) + " to " + std::to_string(high) +
                                           ", not '" + text + "' (" + setting.source + ")");
    }
    return static_cast<int>(value);
}

// The login name when the storage service would take it as an id, else a fixed one.
std::string DefaultUser() {
    const std::string name = platform::LoginName();
    if (name.empty() || name == "." || name == "..") {
        return "user";
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return "user";
        }
    }
    return name;
}

}  // namespace

Setting Settings::Shown(const std::string& name) const {
    for (const Setting& setting : shown) {
        if (setting.name == name) {
            return setting;
        }
    }
    return Setting{name, std::string(), std::string()};
}

Settings ResolveSettings(const CommandLine& given) {
    Settings settings;
    auto show = [&settings](const char* name, const Resolved& r) {
        settings.shown.push_back({name, r.value, r.source});
    };

    const Resolved app = Pick(given.appId, "app-id", "REVADUZOR_APP_ID", "revaduzor");
    const Resolved user = Pick(given.userId, "user-id", "REVADUZOR_USER_ID", DefaultUser());
    const Resolved region = Pick(given.region, "region", "REVADUZOR_REGION", "CN");
    const Resolved disk = Pick(given.diskId, "disk-id", "REVADUZOR_DISK_ID", "1");
    const Resolved timeout = Pick(given.timeout, "timeout", "REVADUZOR_TIMEOUT", "20000");
    settings.appId = app.value;
    settings.userId = user.value;
    settings.region = region.value;
    settings.diskId = Number(disk, "the disk id", INT_MIN, INT_MAX);
    settings.timeoutMs = Number(timeout, "the time-out (ms)", 1, INT_MAX);
    show("app-id", app);
    show("user-id", user);
    show("region", region);
    show("disk-id", disk);
    show("timeout", timeout);

    // The command service's own: a flag goes into this process's environment, where the
    // command service gives it precedence over its settings file.
    settings.file = ReadSettingsFile();
    const SettingsFile& file = settings.file;
    struct Key {
        const char* key;
        const char* flagName;
        const char* envName;
        std::string flag;
        std::string fallback;
    };
    std::string route = given.route;
    if (route.empty() && !given.endpoint.empty()) {
        route = "network";  // naming a daemon means talking to it
    }
    const Key keys[] = {
        {"route", "route", "WYCMDSVC_ROUTE", route, "inprocess"},
        {"store", "store", "WYCMDSVC_STORE", given.store, platform::DefaultStoreFolder()},
        {"endpoint", "endpoint", "WYCMDSVC_ENDPOINT", given.endpoint, ""},
        {"secret_file", "secret-file", "WYCMDSVC_SECRET_FILE", given.secretFile, ""},
        {"ca_file", "ca-file", "WYCMDSVC_CA_FILE", given.caFile, ""},
        {"part_size", nullptr, "WYCMDSVC_PART_SIZE", "", "65536"},
        {"threads", nullptr, "WYCMDSVC_THREADS", "", "4"},
    };
    for (const Key& key : keys) {
        Resolved r;
        if (!key.flag.empty()) {
            platform::SetEnv(key.envName, key.flag);
            r = {key.flag, std::string("--") + key.flagName};
        } else if (const auto env = platform::Env(key.envName)) {
            r = {*env, std::string("environment ") + key.envName};
        } else if (key.key == std::string("route") && platform::Env("WYCMDSVC_ENDPOINT")) {
            r = {"network", "implied by environment WYCMDSVC_ENDPOINT"};
        } else if (file.values.count(key.key) != 0) {
            r = {file.values.at(key.key), "settings file " + file.path};
        } else {
            r = {key.fallback.empty() ? "(none)" : key.fallback, "default"};
        }
        show(key.key, r);
    }
    return settings;
}

}  // namespace revaduzor_cli
