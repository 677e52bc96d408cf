#include "RefusedPath.h"

#include <cctype>
#include <cstring>

namespace revaduzor_cli {

namespace {

// Windows opens a device, not a file, for these names whatever their extension.
bool IsDeviceName(std::string stem) {
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string WhyNameRefused(const std::string& name) {
    if (name == "." || name == "..") {
        return "it holds the name '" + name + "', which no store path may";
    }
    if (name.size() > 255) {
        return "the name '" + name.substr(0, 16) + "...' is longer than 255 bytes";
    }
    if (name.back() == '.') {
        return "the name '" + name + "' ends in '.', which no store name may";
    }
    if (name.compare(0, 13, ".~storagesvc-") == 0) {
        return "names beginning '.~storagesvc-' are the store's own";
    }
    if (IsDeviceName(name)) {
        return "the name '" + name + "' is a device name on Windows, which no store name may be";
    }
    return {};
}

}  // namespace

std::string WhyPathRefused(const std::string& what) {
    const std::size_t space = what.find(' ');
    const std::string shown = space == std::string::npos ? what : what.substr(space + 1);
    // Quoted writes a path of unprintable bytes as $'...' with escapes.
    if (shown.compare(0, 2, "$'") == 0) {
        return "it holds a control character, which no store path may";
    }
    const std::size_t mark = shown.find_first_of("\\*?\"<>|");
    if (mark != std::string::npos) {
        return std::string("it holds '") + shown[mark] + "', which no store path may";
    }
    for (std::size_t start = 0; start <= shown.size();) {
        std::size_t end = shown.find('/', start);
        if (end == std::string::npos) end = shown.size();
        if (end > start) {
            const std::string why = WhyNameRefused(shown.substr(start, end - start));
            if (!why.empty()) {
                return why;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace revaduzor_cli
