/*
 * Settles what a command runs with and records the origin of each value. The tool's own five
 * settings go through Pick, with Number checking the two numeric ones. Flags meant for the command
 * service are first written to environment variables, and only then is the service asked for its
 * report, so that the report reflects them. Both groups end up in shown, where Label uses flagOf
 * to name the flag behind a variable this process set.
 */
#include "Settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include "ExitCode.h"
#include "Platform.h"

namespace revaduzor_cli {

namespace {

// A chosen value with its origin, which both error messages and shown need.
struct Resolved {
    std::string value;
    std::string source;
};

// An empty flag counts as not given, and an empty variable as unset, so either falls through to
// the next choice. The source reads like "--region" or "environment REVADUZOR_REGION".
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
    // strtol stops at the first character it can't use, so "12x" leaves end at the x and is
    // refused. Empty text needs its own test, because end then already points at the terminating
    // zero. The bounds given must fit an int for the cast below.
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
    // The two dot names would pass the character test below, so they are ruled out here.
    if (name.empty() || name == "." || name == "..") {
        return "user";
    }
    for (const char c : name) {
        // The cast matters: isalnum is undefined for negative char values. A name like "anna.b-2"
        // is kept, while one with a space or a backslash becomes "user".
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return "user";
        }
    }
    return name;
}

}  // namespace

// Gives an empty string for a value from nowhere, which ExplainUnusableSettings takes as a sign to
// leave the source out.
std::string Settings::Label(const WYCmdSvr::SettingSource& source) const {
    using From = WYCmdSvr::SettingSource::From;
    switch (source.from) {
    case From::nowhere:
        break;
    case From::defaultValue:
        return source.where.empty() ? "default" : "default: " + source.where;
    case From::settingsFile:
        return "settings file " + source.where;
    case From::environment: {
        // The service sees only a variable; if a flag set it, the flag is named. WYCMDSVC_STORE
        // reads "--store" after that flag, else "environment WYCMDSVC_STORE".
        const auto flag = flagOf.find(source.where);
        return flag != flagOf.end() ? flag->second : "environment " + source.where;
    }
    case From::implied: {
        const auto flag = flagOf.find(source.where);
        return "implied by " +
               (flag != flagOf.end() ? flag->second : "environment " + source.where);
    }
    }
    return std::string();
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
    // Both numbers are checked before any variable is set, so a bad one throws with the
    // environment untouched. A disk id may be negative; a time-out must be at least 1 ms.
    settings.diskId = Number(disk, "the disk id", INT_MIN, INT_MAX);
    settings.timeoutMs = Number(timeout, "the time-out (ms)", 1, INT_MAX);
    show("app-id", app);
    show("user-id", user);
    show("region", region);
    show("disk-id", disk);
    show("timeout", timeout);

    // The command service's own: a flag goes into this process's environment, where the
    // command service gives it precedence over its settings file.
    struct Flag {
        const char* flagName;
        const char* envName;
        std::string value;
    };
    // Naming a daemon means talking to it, whatever the environment's route.
    const bool implied = given.route.empty() && !given.endpoint.empty();
    // With --endpoint alone the route becomes "network", labelled "implied by --endpoint"; a
    // --route given as well wins.
    const Flag flags[] = {
        {implied ? "implied by --endpoint" : "--route", "WYCMDSVC_ROUTE",
         implied ? std::string("network") : given.route},
        {"--store", "WYCMDSVC_STORE", given.store},
        {"--endpoint", "WYCMDSVC_ENDPOINT", given.endpoint},
        {"--secret-file", "WYCMDSVC_SECRET_FILE", given.secretFile},
        {"--ca-file", "WYCMDSVC_CA_FILE", given.caFile},
    };
    for (const Flag& flag : flags) {
        // A flag not given leaves its variable as the environment had it.
        if (!flag.value.empty()) {
            platform::SetEnv(flag.envName, flag.value);
            settings.flagOf[flag.envName] = flag.flagName;
        }
    }
    // Must follow the loop above, or the flags would be set too late for this report.
    settings.service = WYCmdSvr::wyCmdSvcSettingsReport();
    for (const WYCmdSvr::SettingInEffect& s : settings.service.settings) {
        settings.shown.push_back(
            {s.key, s.value.empty() ? "(none)" : s.value, settings.Label(s.source)});
    }
    return settings;
}

}  // namespace revaduzor_cli
