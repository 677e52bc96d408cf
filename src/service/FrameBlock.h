// A large framed request, in a block of its own rather than a string: the block is advised as
// huge pages where the platform has them (largepages::AdviseLargeBlock), so that copying a
// put's payload into it does not pay a page fault per 4 KiB, as a heap block of that size
// mapped afresh for every request does. It is made at its final size once and lives only for
// the dispatch: the command service copies the request.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "largepages/LargePages.h"

namespace reVaduzor {

class FrameBlock {
public:
    // Frames from this many bytes on are blocks; smaller ones stay strings. Below it the C heap
    // keeps a freed frame's memory for the next one (glibc does up to 32 MiB), and memory
    // touched before costs less than any new memory, huge pages or not.
    static constexpr std::size_t kFrom = 32u * 1024 * 1024;

    FrameBlock() = default;
    // The document, then payloadLength bytes of payload; empty when memory runs out.
    FrameBlock(const std::string& document, const unsigned char* payload,
               std::size_t payloadLength)
        : block_(new (std::nothrow) unsigned char[document.size() + payloadLength]) {
        if (block_) {
            largepages::AdviseLargeBlock(block_.get(), document.size() + payloadLength);
            std::memcpy(block_.get(), document.data(), document.size());
            std::memcpy(block_.get() + document.size(), payload, payloadLength);
        }
    }

    explicit operator bool() const { return block_ != nullptr; }
    const unsigned char* data() const { return block_.get(); }

private:
    std::unique_ptr<unsigned char[]> block_;
};

}  // namespace reVaduzor
