#include "PartBlock.h"

#include <cstring>

namespace wycmdsvc {

void PartBlock::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity + 1]);
    if (size_ != 0) {
        std::memcpy(grown.get(), block_.get(), size_);
    }
    block_ = std::move(grown);
    capacity_ = capacity;
}

unsigned char* PartBlock::Release(std::size_t& length) {
    length = size_;
    if (block_) {
        block_[size_] = 0;
    }
    size_ = 0;
    capacity_ = 0;
    return block_.release();
}

}  // namespace wycmdsvc
