/*
 * Works out the final path of a single-file copy from the text of its paths alone; whether the
 * local output is a folder, the caller has to say. Both functions return the destination as given
 * unless it names a folder, and then append the source's last name.
 */
#include "CopyNames.h"

namespace revaduzor_cli {

namespace {

// The last name of path; empty when it ends in a separator or is empty.
std::string LastName(const std::string& path, const std::string& separators) {
    const std::size_t cut = path.find_last_of(separators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EndsInSeparator(const std::string& path, const std::string& separators) {
    return !path.empty() && separators.find(path.back()) != std::string::npos;
}

// These name folders, so as a file's name they would lead back to the folder itself or the one
// above.
bool Dots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

std::optional<std::string> StoreTarget(const std::string& source, const std::string& dest,
                                       const std::string& separators) {
    if (!EndsInSeparator(dest, "/\\")) {
        return dest;
    }
    // The source is split at the local separators, the destination at either slash: with "/" as
    // separators, "x/f" to "/a/" gives "/a/f".
    const std::string name = source == "-" ? std::string() : LastName(source, separators);
    if (name.empty() || Dots(name)) {
        return std::nullopt;
    }
    return dest + name;
}

std::optional<std::string> LocalTarget(const std::string& path, const std::string& output,
                                       bool isFolder, const std::string& separators) {
    const bool endsInSeparator = EndsInSeparator(output, separators);
    if (!isFolder && !endsInSeparator && !Dots(LastName(output, separators))) {
        return output;
    }
    const std::string name = LastName(path, "/\\");
    if (name.empty() || Dots(name)) {
        return std::nullopt;
    }
    // A get of "/a/f" to "." gives "./f", and to "out/" gives "out/f". separators must not be
    // empty, as its first character does the joining.
    return endsInSeparator ? output + name : output + separators.front() + name;
}

}  // namespace revaduzor_cli
