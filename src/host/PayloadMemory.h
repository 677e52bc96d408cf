// Memory for a reply payload that grows part by part. Elsewhere it is the C heap, whose large
// blocks grow in place. On Windows the heap moves a large block every time it grows, copying
// it into pages that then fault in anew; a large payload is therefore address space reserved
// ahead and committed as it fills, so that it grows in place there too.
#pragma once

#include <cstddef>

namespace host {

// Resizes block (null: none yet) to hold capacity bytes, keeping its first used bytes (at most
// its size). Null, with block as it was, when memory or address space runs out.
void* ResizePayloadBlock(void* block, std::size_t used, std::size_t capacity);

// Frees a block ResizePayloadBlock made; null is allowed.
void FreePayloadBlock(void* block) noexcept;

}  // namespace host
