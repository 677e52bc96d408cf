// Character-wise scanning of 8-bit text in the host's multibyte code page: the ANSI code page on
// Windows, the code set of the process locale (LC_CTYPE) elsewhere. The text may contain NUL
// bytes; a byte that does not start a valid character counts as a character of its own.
#pragma once

#include <cstddef>

namespace platform {

// The length in bytes of the character that starts at text; 1 <= result <= remaining.
// remaining must be at least 1.
std::size_t CharLength(const char* text, std::size_t remaining);

// The last occurrence of the single-byte character c in the NUL-terminated text, skipping bytes
// inside multibyte characters; null when there is none.
const char* FindLastChar(const char* text, char c);

}  // namespace platform
