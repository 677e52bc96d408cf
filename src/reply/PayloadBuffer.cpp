#include "reply/PayloadBuffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace reVaduzor {

bool PayloadBuffer::Append(const unsigned char* bytes, std::int32_t length) {
    if (length <= 0) {
        return length == 0;
    }
    const std::int64_t total = std::int64_t{length_} + length;
    if (total > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    const std::size_t needed = static_cast<std::size_t>(total) + 1;  // and the NUL
    if (needed > capacity_) {
        const std::size_t grown = capacity_ + capacity_ / 2;
        std::size_t capacity = grown > needed ? grown : needed;
        void* resized = std::realloc(block_.get(), capacity);
        if (!resized && capacity > needed) {
            capacity = needed;
            resized = std::realloc(block_.get(), capacity);
        }
        if (!resized) {
            return false;  // the old block stays as it was
        }
        static_cast<void>(block_.release());
        block_.reset(static_cast<unsigned char*>(resized));
        capacity_ = capacity;
    }
    std::memcpy(block_.get() + length_, bytes, static_cast<std::size_t>(length));
    length_ = static_cast<std::int32_t>(total);
    block_.get()[length_] = 0;
    return true;
}

boost::shared_array<unsigned char> PayloadBuffer::Release() {
    boost::shared_array<unsigned char> shared;
    if (length_ > 0) {
        unsigned char* block = block_.release();
        Clear();
        shared.reset(block, Free());  // frees the block itself when it can't take it
    }
    return shared;
}

void PayloadBuffer::Clear() {
    block_.reset();
    length_ = 0;
    capacity_ = 0;
}

}  // namespace reVaduzor
