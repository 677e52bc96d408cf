// Memory for a reply payload that grows part by part, without copying what it holds on every
// growth. Small blocks are the C heap's. A large one is memory of its own: on Linux a mapping
// that mremap grows in place or moves by its pages (the heap would copy a large block once
// glibc serves it from the heap); on Windows, where the heap copies a growing block into pages
// that then fault in anew, address space reserved ahead and committed as it fills
// (PayloadRegion.h).
#pragma once

#include <cstddef>

namespace platform {

// Resizes block (null: none yet) to hold capacity bytes, keeping its first used bytes (at most
// its size). Null, with block as it was, when memory or address space runs out.
void* ResizePayloadBlock(void* block, std::size_t used, std::size_t capacity);

// Makes block (null: none yet) able to grow to capacity bytes without moving, keeping its first
// used bytes, while committing no more memory than they need where the platform holds address
// space apart from memory (Windows); writable then says how many bytes it holds now, at least
// used (elsewhere, capacity). For room made on a sender's word, before its bytes have come.
// Null, with block as it was, when address space runs out.
void* ReservePayloadBlock(void* block, std::size_t used, std::size_t capacity,
                          std::size_t& writable);

// Frees a block ResizePayloadBlock or ReservePayloadBlock made; null is allowed.
void FreePayloadBlock(void* block) noexcept;

}  // namespace platform
