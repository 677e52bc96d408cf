// A read-only copy of bytes kept outside the heap, in a temporary file where the platform has
// one: page cache, not memory of the process, until it is read. One implementation file per
// platform in posix/ and win32/, picked by the build. Safe from any thread.
#pragma once

#include <cstddef>

namespace wycmdsvc::platform {

// The copy, or null when the platform keeps none or it can't be made (the caller then keeps
// the bytes itself). length is more than 0.
const unsigned char* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length);

// Frees a copy MakeOffHeapCopy made, given its length.
void FreeOffHeapCopy(const unsigned char* copy, std::size_t length);

}  // namespace wycmdsvc::platform
