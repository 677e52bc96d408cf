#include "StoreNames.h"

#include "Platform.h"

namespace revaduzor_cli {

std::optional<std::string> ListedName(const std::string& prefix, const std::string& listed) {
    if (listed.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string name = listed.substr(prefix.size());
    // A backward slash too, on every platform: the library takes it for a separator.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || !platform::NameFitsHere(name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace revaduzor_cli
