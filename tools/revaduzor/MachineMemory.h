// The machine's memory, which --max-memory's default is scaled to.
#pragma once

#include <cstdint>

namespace revaduzor_cli::platform {

// The machine's physical memory in bytes; 0 when it is not known.
std::uint64_t PhysicalMemoryBytes();

}  // namespace revaduzor_cli::platform
