/*
 * Builds the command service's settings in layers: the constructor applies the defaults, then
 * ParseSettings applies the file's lines, the environment variables and an implied route, a later
 * layer replacing an earlier one. After the defaults, values go through Set, which stores an
 * accepted one and notes its source in inEffect, or records a problem and lets the earlier value
 * stand. LoadSettings finds and reads the file, and adds a problem of its own when a named file
 * can't be read. Problems don't stop the parsing; the first in the list becomes the error text.
 */
#include "Settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "Platform.h"

namespace wycmdsvc {

namespace {

using WYCmdSvr::SettingSource;

constexpr std::size_t kMaxPartSize = 16u * 1024 * 1024;
constexpr int kMaxThreads = 64;

// Every key the command service knows, in the order it documents them, with its default as a
// settings file would write it (none when null).
struct Key {
    const char* name;
    const char* envName;
    const char* standard;
};

// A new key needs a row here and a branch in Apply. ParseSettings dereferences Known("route") and
// Known("store") unchecked, so those two rows must stay.
const Key kKeys[] = {
    {"route", "WYCMDSVC_ROUTE", "inprocess"},
    {"store", "WYCMDSVC_STORE", nullptr},  // the user's data folder, from the platform
    {"part_size", "WYCMDSVC_PART_SIZE", "65536"},
    {"threads", "WYCMDSVC_THREADS", "4"},
    {"endpoint", "WYCMDSVC_ENDPOINT", nullptr},
    {"secret_file", "WYCMDSVC_SECRET_FILE", nullptr},
    {"ca_file", "WYCMDSVC_CA_FILE", nullptr},  // none: the system's certificate store
};

// Blank text gives an empty string. Carriage returns must go too: LoadSettings reads the file in
// binary, so getline leaves them at the end of CRLF lines.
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
    // Only digits pass, so a sign or a unit, as in 64k, is refused. The limit of 12 digits,
    // leading zeros counted, keeps stoull from overflowing, which would throw.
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

// Sets one key of the table; why its value is refused, else empty.
std::string Apply(Settings& settings, const std::string& key, const std::string& value) {
    // The name isn't checked here; MakeRoute returns null for one it doesn't know.
    if (key == "route") {
        settings.route = value;
    } else if (key == "store") {
        settings.store = value;
    } else if (key == "part_size") {
        const auto size = Number(value, 1, kMaxPartSize);
        if (!size) {
            return "must be a whole number from 1 to " + std::to_string(kMaxPartSize);
        }
        settings.partSize = static_cast<std::size_t>(*size);
    } else if (key == "threads") {
        const auto threads = Number(value, 1, kMaxThreads);
        if (!threads) {
            return "must be a whole number from 1 to " + std::to_string(kMaxThreads);
        }
        settings.threads = static_cast<int>(*threads);
    } else if (key == "endpoint") {
        settings.endpoint = value;
    } else if (key == "secret_file") {
        settings.secretFile = value;
    } else if (key == "ca_file") {
        settings.caFile = value;
    }
    // A key without a branch above would also end here, accepted but stored nowhere.
    return std::string();
}

const Key* Known(const std::string& name) {
    for (const Key& key : kKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

// The least number of one-character inserts, deletes and replacements that turn a into b, worked
// out in a single row instead of a table. Two swapped letters cost 2, as from thraeds to threads.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // At this point row[j] is still the value for one character less of a, row[j - 1] is
            // already the new one, and diagonal is the old row[j - 1], saved before it was
            // overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known key a mistyped one most likely meant; empty when none is close.
std::string NearestKey(const std::string& name) {
    std::string best;
    std::size_t bestDistance = 3;  // more edits than this is another word
    for (const Key& key : kKeys) {
        const std::size_t distance = EditDistance(name, key.name);
        // Strictly less, so a key must be within 2 edits, and the earlier one in kKeys wins a tie:
        // tread is 2 from threads and finds it, thrd is 3 away and finds nothing.
        if (distance < bestDistance) {
            best = key.name;
            bestDistance = distance;
        }
    }
    return best;
}

// Sets key from source, or records why its value is refused.
void Set(Settings& settings, const Key& key, const std::string& value,
         const SettingSource& source, int line) {
    const std::string why = Apply(settings, key.name, value);
    if (!why.empty()) {
        WYCmdSvr::SettingsProblem problem;
        problem.subject = std::string(key.name) + " '" + value + "'";
        problem.source = source;
        problem.line = line;
        problem.why = line > 0 ? problem.subject + " " + why : why;
        problem.key = key.name;
        settings.problems.push_back(problem);
        return;
    }
    for (WYCmdSvr::SettingInEffect& entry : settings.inEffect) {
        if (entry.key == key.name) {
            entry.value = value;
            entry.source = source;
        }
    }
}

void LineProblem(Settings& settings, const std::string& path, int line, const std::string& why) {
    WYCmdSvr::SettingsProblem problem;
    problem.source = {SettingSource::From::settingsFile, path};
    problem.line = line;
    problem.why = why;
    settings.problems.push_back(problem);
}

std::string SourceText(const SettingSource& source) {
    switch (source.from) {
    case SettingSource::From::nowhere:
        // Empty text makes ProblemText drop the brackets around the source.
        break;
    case SettingSource::From::defaultValue:
        return source.where.empty() ? "default" : "default: " + source.where;
    case SettingSource::From::settingsFile:
        return "settings file " + source.where;
    case SettingSource::From::environment:
        return "environment " + source.where;
    case SettingSource::From::implied:
        return "implied by environment " + source.where;
    }
    return std::string();
}

}  // namespace

// What Apply returns is dropped, so each default in kKeys must be a value it accepts. A key
// without a default still gets its entry, because Set only updates entries and adds none.
Settings::Settings() {
    for (const Key& key : kKeys) {
        WYCmdSvr::SettingInEffect entry;
        entry.key = key.name;
        entry.variable = key.envName;
        entry.source.from = SettingSource::From::defaultValue;
        if (key.standard) {
            Apply(*this, key.name, key.standard);
            entry.value = key.standard;
        }
        inEffect.push_back(entry);
    }
}

std::string ProblemText(const WYCmdSvr::SettingsProblem& problem) {
    if (problem.line > 0) {
        return "line " + std::to_string(problem.line) + " of " + problem.source.where + ": " +
               problem.why;
    }
    const std::string source = SourceText(problem.source);
    return problem.subject + (source.empty() ? "" : " (" + source + ")") + " " + problem.why;
}

// Nullopt means unset, while a variable set to nothing gives an empty string; LoadSettings treats
// the two differently.
std::optional<std::string> ProcessEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

Settings ParseSettings(const std::string& fileText, const EnvLookup& env,
                       const std::string& dataFolder, const std::string& filePath) {
    Settings settings;
    std::istringstream lines(fileText);
    std::string line;
    // Blank and comment lines are counted too, so that a problem's number matches the line in the
    // file.
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trim(line);
        // A mark further along is part of the value: "threads = 4 # few" gives "4 # few", which
        // Number refuses.
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        // The first '=' splits the line, so a value may contain others.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            LineProblem(settings, filePath, number, "no '=', as in key = value");
            continue;
        }
        const std::string name = Trim(line.substr(0, equals));
        const Key* key = Known(name);
        if (!key) {
            const std::string nearest = NearestKey(name);
            LineProblem(settings, filePath, number,
                        "unknown key '" + name + "'" +
                            (nearest.empty() ? std::string()
                                             : " (did you mean '" + nearest + "'?)"));
            continue;
        }
        // A repeated key ends with its last accepted value: threads = 8 followed by threads = 99
        // stays at 8, with one problem recorded.
        Set(settings, *key, Trim(line.substr(equals + 1)),
            {SettingSource::From::settingsFile, filePath}, number);
    }

    // An empty variable counts as unset, so a blank override leaves the file's value.
    for (const Key& key : kKeys) {
        const std::optional<std::string> value = env(key.envName);
        if (value && !Trim(*value).empty()) {
            Set(settings, key, Trim(*value), {SettingSource::From::environment, key.envName}, 0);
        }
    }

    // Naming a daemon means talking to it, unless the route variable says otherwise.
    const std::optional<std::string> route = env("WYCMDSVC_ROUTE");
    const std::optional<std::string> endpoint = env("WYCMDSVC_ENDPOINT");
    // Only the variable implies the route, an endpoint in the file doesn't. Coming after the
    // file's lines, this replaces a route set there.
    if ((!route || Trim(*route).empty()) && endpoint && !Trim(*endpoint).empty()) {
        Set(settings, *Known("route"), "network",
            {SettingSource::From::implied, "WYCMDSVC_ENDPOINT"}, 0);
    }

    // Checked after the file and the variables, so a blank "store =" line ends up here as well. An
    // empty dataFolder leaves the store empty without recording a problem.
    if (settings.store.empty()) {
        Set(settings, *Known("store"), dataFolder,
            {SettingSource::From::defaultValue, "the user's data folder"}, 0);
    }
    // Problems stand in the order they were found: file lines first, then variables in kKeys
    // order.
    if (!settings.problems.empty()) {
        settings.error = ProblemText(settings.problems.front());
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
    bool read = false;
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::ostringstream all;
            all << file.rdbuf();
            text = all.str();
            read = true;
        }
    }
    // Runs even when no file was read; the empty text then leaves the defaults and the variables
    // to decide.
    Settings settings =
        ParseSettings(text, ProcessEnv, platform::UserDataFolder(ProcessEnv), path);
    settings.file = path;
    settings.fileNamed = named.has_value();
    settings.fileRead = read;
    // A file missing beside the module is no problem, but a named one is. It goes to the front and
    // replaces any error ParseSettings took from a variable, keeping error in step with the first
    // problem.
    if (named && !path.empty() && !read) {
        WYCmdSvr::SettingsProblem problem;
        problem.subject = "the settings file " + path + " that WYCMDSVC_SETTINGS names";
        problem.why = "can't be read";
        settings.problems.insert(settings.problems.begin(), problem);
        settings.error = ProblemText(problem);
    }
    return settings;
}

}  // namespace wycmdsvc
