#include "Multibyte.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

bool CreVaduzorSvc::NormalizePath(std::string& path) {
    const char* text = path.data();
    const std::size_t size = path.size();

    for (std::size_t at = 0; at < size;) {
        const std::size_t length = host::CharLength(text + at, size - at);
        if (length == 1 && (text[at] == ':' || text[at] == '%')) {
            return false;
        }
        at += length;
    }

    std::string normalized;
    normalized.reserve(size);
    bool afterSlash = false;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = host::CharLength(text + at, size - at);
        const bool slash = length == 1 && (text[at] == '/' || text[at] == '\\');
        if (!slash) {
            normalized.append(text + at, length);
        } else if (!afterSlash) {
            normalized += '/';
        }
        afterSlash = slash;
        at += length;
    }
    path.swap(normalized);
    return true;
}

}  // namespace reVaduzor
