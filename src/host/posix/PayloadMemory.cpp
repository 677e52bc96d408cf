#include "PayloadMemory.h"

#include <cstdlib>

namespace host {

// glibc moves a large block by remapping its pages, not by copying them.
void* ResizePayloadBlock(void* block, std::size_t, std::size_t capacity) {
    return std::realloc(block, capacity);
}

void FreePayloadBlock(void* block) noexcept { std::free(block); }

}  // namespace host
