/*
 * Decides which ids and names a request may use, from the bytes of the text alone and without
 * touching the disk. SplitPath cuts a path at "/" and passes each segment through IsAllowedName,
 * which in turn refuses temporary and device names. Ids go through the narrower IsPlainId, which
 * takes ASCII only.
 */
#include "Names.h"

#include <cstring>

namespace storagesvc {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device, not a file, for these names whatever their extension.
bool IsDeviceName(const std::string& name) {
    // The stem ends at the first dot, not the last: "nul.tar.gz" gives "nul", and "NUL .txt" gives
    // "NUL" once the spaces go.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = Upper(c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    // The size test comes first, so stem[3] exists; "COM1" is refused here, "COM10" is not.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool IsTempName(const std::string& name) {
    return name.compare(0, sizeof kTempPrefix - 1, kTempPrefix) == 0;
}

bool IsPlainId(const std::string& id) {
    // A longer id could not name its folder.
    if (id.empty() || id == "." || id == ".." || id.size() > 255) return false;
    for (char c : id) {
        if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

bool IsAllowedName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 names do; without the cast to unsigned they could be
        // negative and count as control characters.
        if (byte < 0x20 || byte == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    if (IsTempName(name)) return false;
    return !IsDeviceName(name);
}

bool SplitPath(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            std::string name = path.substr(start, end - start);
            // On false, names may already hold the segments before the refused one.
            if (!IsAllowedName(name)) return false;
            names.push_back(std::move(name));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace storagesvc
