/*
 * Cuts the bracketed word out of the setting and compares it whole, so "defer+madvise" doesn't
 * pass as "defer".
 */
#include "largepages/DefragMode.h"

namespace largepages {

bool FaultsWithoutCompaction(const std::string& setting) {
    const std::size_t open = setting.find('[');
    if (open == std::string::npos) {
        return false;
    }
    const std::size_t close = setting.find(']', open);
    if (close == std::string::npos) {
        return false;
    }
    // In "[defer] never" open is 0 and close 6: five characters from 1.
    const std::string chosen = setting.substr(open + 1, close - open - 1);
    return chosen == "defer" || chosen == "never";
}

}  // namespace largepages
