/*
 * Reads the command service's settings file into values by key, noting a problem for each line it
 * can't use and carrying on. ReadSettingsFile settles the path, then trims, splits and checks line
 * after line against KnownSettingKeys. For an unknown key, NearestKey compares edit distances over
 * the same list to offer a suggestion.
 */
#include "SettingsFile.h"

#include <algorithm>
#include <fstream>

#include "Platform.h"

namespace revaduzor_cli {

namespace {

// Stripping \r matters because the file is opened in binary, where CRLF line ends keep it.
std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Counts the insertions, deletions and replacements that turn a into b, in a single row: after
// round i, row[j] is the distance from the first i characters of a to the first j of b. "threds"
// to "threads" gives 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value at j - 1, which the loop has already overwritten in
        // row.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known key a mistyped one most likely meant; empty when none is close.
std::string NearestKey(const std::string& key) {
    std::string best;
    std::size_t bestDistance = 3;  // more edits than this is another word
    for (const std::string& known : KnownSettingKeys()) {
        const std::size_t distance = EditDistance(key, known);
        // Strictly less, so at most two edits count and the earlier key wins a tie. "stroe" is two
        // replacements from "store" and is still matched.
        if (distance < bestDistance) {
            best = known;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

// Built at the first call and kept until exit, so callers may hold the reference.
const std::vector<std::string>& KnownSettingKeys() {
    static const std::vector<std::string> keys = {"route",    "store",       "part_size",
                                                  "threads",  "endpoint",    "secret_file",
                                                  "ca_file"};
    return keys;
}

SettingsFile ReadSettingsFile() {
    SettingsFile file;
    // EnvIsSet tells a variable set to nothing from an unset one, which Env can't. Set to nothing,
    // it gives an empty path with named true, and no file is read.
    if (platform::EnvIsSet("WYCMDSVC_SETTINGS")) {
        file.named = true;
        file.path = platform::Env("WYCMDSVC_SETTINGS").value_or(std::string());
    } else {
        const std::string module = platform::LoadedModuleFile("WYCmdSvc");
        const std::size_t slash = module.find_last_of("/\\");
        // The file sits beside the module: "/opt/x/WYCmdSvc.so" leads to "/opt/x/WYCmdSvc.conf".
        // Without a slash, the bare name is taken from the current folder.
        file.path = slash == std::string::npos ? "WYCmdSvc.conf"
                                               : module.substr(0, slash + 1) + "WYCmdSvc.conf";
    }
    if (file.path.empty()) {
        return file;
    }
    std::ifstream in(file.path, std::ios::binary);
    // A file that can't be opened only leaves this false; the loop is skipped and no problem is
    // added.
    file.readable = static_cast<bool>(in);
    std::string line;
    // The count goes up for skipped lines too, so the numbers in problems match the file.
    for (int number = 1; in && std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + " of " + file.path;
        // Only the first = splits the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            file.problems.push_back(where + " is no key = value line");
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        const std::vector<std::string>& known = KnownSettingKeys();
        // Upper and lower case differ: "Route" is unknown, with "route" suggested.
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            const std::string nearest = NearestKey(key);
            file.problems.push_back(where + ": unknown key '" + key + "'" +
                                    (nearest.empty() ? std::string()
                                                     : " (did you mean '" + nearest + "'?)"));
            continue;
        }
        // A repeated key keeps its last value, and an empty value is stored as such. A # after the
        // value stays part of it.
        file.values[key] = Trim(line.substr(equals + 1));
    }
    return file;
}

}  // namespace revaduzor_cli
