#include "Multibyte.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace platform {

std::size_t CharLength(const char* text, std::size_t remaining) {
    // Locale code sets are ASCII-compatible: a byte below 0x80 that starts a character is one.
    if (static_cast<unsigned char>(*text) < 0x80 || MB_CUR_MAX == 1) {
        return 1;
    }
    std::mbstate_t state{};
    const std::size_t length = std::mbrlen(text, remaining, &state);
    // 0 is a NUL byte; (size_t)-1 and -2 are invalid or cut-off sequences.
    if (length == 0 || length > remaining) {
        return 1;
    }
    return length;
}

const char* FindLastChar(const char* text, char c) {
    const char* found = nullptr;
    for (std::size_t remaining = std::strlen(text); remaining > 0;) {
        const std::size_t length = CharLength(text, remaining);
        if (length == 1 && *text == c) {
            found = text;
        }
        text += length;
        remaining -= length;
    }
    return found;
}

}  // namespace platform
