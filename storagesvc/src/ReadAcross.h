// A whole file read into one block of memory on several threads at once, each reading a span
// of its own. Reading a large file into fresh memory is bound less by the copy than by the
// block's first touch, a page fault per page, and each thread takes the faults of its own span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storagesvc/Backend.h"

namespace storagesvc {

// Below this a file is read in one go sooner than threads start.
inline constexpr std::uint64_t kReadAcrossFrom = std::uint64_t{16} << 20;

// Reads the file's first `size` bytes into `into` (which holds them) with readAt, for a file
// that readsAnywhere. False when any of them could not be read (the file ended early, or a
// read failed); what was read is then anybody's guess.
bool ReadAcross(FileReader& file, std::uint64_t size, unsigned char* into);

}  // namespace storagesvc
