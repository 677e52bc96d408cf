#include "PartBlock.h"

#include <cstring>
#include <new>

namespace wycmdsvc {

void PartBlock::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity + 1]);
    filler_.reset();
    if (size_ != 0) {
        std::memcpy(grown.get(), block_.get(), size_);
    }
    block_ = std::move(grown);
    capacity_ = capacity;
}

void PartBlock::FaultInAhead() {
    if (capacity_ < largepages::PageFiller::kMinimumBlock) {
        return;
    }
    try {
        filler_ = std::make_unique<largepages::PageFiller>(block_.get(), capacity_, size_);
    } catch (const std::bad_alloc&) {
        // The block fills as well without: its owner faults its pages in.
    }
}

std::size_t PartBlock::Writable() {
    if (!filler_ || size_ == capacity_) {
        return capacity_ - size_;
    }
    return filler_->Claim(size_) - size_;
}

unsigned char* PartBlock::Release(std::size_t& length) {
    filler_.reset();  // the host may free the block at once
    length = size_;
    if (block_) {
        block_[size_] = 0;
    }
    size_ = 0;
    capacity_ = 0;
    return block_.release();
}

}  // namespace wycmdsvc
