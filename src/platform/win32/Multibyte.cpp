#include "Multibyte.h"

#include <mbstring.h>
#include <windows.h>

namespace platform {

std::size_t CharLength(const char* text, std::size_t remaining) {
    if (remaining < 2 || text[1] == '\0' || !IsDBCSLeadByte(static_cast<BYTE>(text[0]))) {
        return 1;
    }
    // A lead byte pairs only with a byte the code page accepts as its trail byte; otherwise
    // the next byte, a ":" or "%" say, is a character of its own, as it is on Linux.
    WCHAR wide[2];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, 2, wide, 2) == 1 ? 2 : 1;
}

const char* FindLastChar(const char* text, char c) {
    const unsigned char* found = _mbsrchr(reinterpret_cast<const unsigned char*>(text),
                                          static_cast<unsigned char>(c));
    return reinterpret_cast<const char*>(found);
}

}  // namespace platform
