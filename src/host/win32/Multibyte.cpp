#include "Multibyte.h"

#include <mbstring.h>
#include <windows.h>

namespace host {

std::size_t CharLength(const char* text, std::size_t remaining) {
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[0])) != FALSE;
    return lead && remaining >= 2 && text[1] != '\0' ? 2 : 1;
}

const char* FindLastChar(const char* text, char c) {
    const unsigned char* found = _mbsrchr(reinterpret_cast<const unsigned char*>(text),
                                          static_cast<unsigned char>(c));
    return reinterpret_cast<const char*>(found);
}

}  // namespace host
