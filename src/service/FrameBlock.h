// A large framed request, in a payload block rather than a string: the block is memory of its
// own (on Linux advised as huge pages), so that copying a put's payload into it does not pay a
// page fault per 4 KiB, as a heap block of that size mapped afresh for every request does. It
// is made at its final size once and lives only for the dispatch: the command service copies
// the request.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "PayloadMemory.h"
#include "PayloadRegion.h"

namespace reVaduzor {

class FrameBlock {
public:
    // Frames from this many bytes on are blocks; smaller ones stay strings. Below it the C heap
    // keeps a freed frame's memory for the next one (glibc does up to 32 MiB), and memory
    // touched before costs less than any new memory, huge pages or not.
    static constexpr std::size_t kFrom = 32u * 1024 * 1024;
    static_assert(kFrom >= host::region::kFrom, "a frame block is a region of its own");

    FrameBlock() = default;
    // The document, then payloadLength bytes of payload; empty when memory runs out.
    FrameBlock(const std::string& document, const unsigned char* payload,
               std::size_t payloadLength)
        : block_(static_cast<unsigned char*>(
              host::ResizePayloadBlock(nullptr, 0, document.size() + payloadLength))) {
        if (block_) {
            std::memcpy(block_.get(), document.data(), document.size());
            std::memcpy(block_.get() + document.size(), payload, payloadLength);
        }
    }

    explicit operator bool() const { return block_ != nullptr; }
    const unsigned char* data() const { return block_.get(); }

private:
    struct Free {
        void operator()(unsigned char* block) const { host::FreePayloadBlock(block); }
    };

    std::unique_ptr<unsigned char, Free> block_;
};

}  // namespace reVaduzor
