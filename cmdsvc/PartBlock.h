// One reply part's bytes in a block of new[] memory with room for one NUL after them, so that
// GetReplyData can hand the block itself to the host, which frees it with delete[]: the bytes
// are written into the block once and never copied out of it on their way.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "largepages/PageFiller.h"

namespace wycmdsvc {

class PartBlock {
public:
    PartBlock() = default;
    PartBlock(PartBlock&& other) noexcept { *this = std::move(other); }
    PartBlock& operator=(PartBlock&& other) noexcept {
        filler_ = std::move(other.filler_);  // this block's own filler stopped before it goes
        block_ = std::move(other.block_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
        return *this;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const unsigned char* data() const { return block_.get(); }

    // Room for capacity bytes in all, keeping those held. A block that moves copies them, so
    // the task grows a block while it holds the start of a reply, before the reply's length
    // is known, and a block of a declared length only where new[] commits all it takes
    // (ReplyBlockRoom.h), geometrically. Raises std::bad_alloc, the block then as it was.
    void Reserve(std::size_t capacity);
    // Where the next bytes go.
    unsigned char* end() { return block_.get() + size_; }
    // How many bytes may be written at end() now: capacity() - size(), or less while other
    // threads fault the block's pages in (FaultInAhead), never none while there is room.
    std::size_t Writable();
    // length more bytes were written at end().
    void Commit(std::size_t length) { size_ += length; }
    // A large block: its pages are faulted in on other threads ahead of its filling, until it
    // is released or grown. Never throws.
    void FaultInAhead();
    // Stops faulting its pages in (waiting for the threads), so that others may write anywhere.
    void StopFaultingIn() { filler_.reset(); }

    // The block (null when it never had room), a NUL after its bytes; leaves this empty.
    unsigned char* Release(std::size_t& length);

private:
    std::unique_ptr<unsigned char[]> block_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // the NUL's byte not counted
    std::unique_ptr<largepages::PageFiller> filler_;  // after block_: it stops before it goes
};

}  // namespace wycmdsvc
