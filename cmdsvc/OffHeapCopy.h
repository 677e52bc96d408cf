// A read-only copy of bytes kept outside the heap, in files the kernel keeps (memory files on
// Linux, a temporary file on Windows), not memory of the process. It is written at once but
// takes address space only once mapped, which a task does when its route first reads it: by
// then the host's frame of the request is gone, so that a 32-bit process never holds three
// copies of a large request. One implementation file per platform in posix/ and win32/, picked
// by the build. Safe from any thread, each copy used by one thread at a time.
#pragma once

#include <cstddef>

namespace wycmdsvc::platform {

struct OffHeapFile;

// The copy, written but not yet mapped, or null when the platform keeps none or it can't be
// made (the caller then keeps the bytes itself). length is more than 0.
OffHeapFile* MakeOffHeapCopy(const unsigned char* bytes, std::size_t length);

// The copy's bytes, mapped on the first call and kept so until FreeOffHeapCopy; null when no
// view of them can be had (the address space has no room for it).
const unsigned char* MapOffHeapCopy(OffHeapFile& copy, std::size_t length);

// Frees a copy MakeOffHeapCopy made, given its length, and its view if it has one.
void FreeOffHeapCopy(OffHeapFile* copy, std::size_t length);

}  // namespace wycmdsvc::platform
