#include "reply/PayloadBuffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace reVaduzor {

std::size_t PayloadBuffer::ReservationFor(std::int64_t declared) {
    if (declared <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(declared) < kMaxReservation
               ? static_cast<std::size_t>(declared)
               : kMaxReservation;
}

void PayloadBuffer::Expect(std::int64_t declared) {
    expected_ = declared > 0 ? declared : 0;
    const std::size_t wanted = ReservationFor(declared) + 1;  // and the NUL
    if (expected_ > 0 && wanted > capacity_) {
        // Address space for the declared bytes; memory only as they come (they may never).
        const std::size_t used = block_ ? static_cast<std::size_t>(length_) + 1 : 0;
        std::size_t writable = 0;
        void* reserved = platform::ReservePayloadBlock(block_.get(), used, wanted, writable);
        if (reserved) {
            static_cast<void>(block_.release());
            block_.reset(static_cast<unsigned char*>(reserved));
            capacity_ = writable;
        }
    }
}

bool PayloadBuffer::Resize(std::size_t capacity) {
    const std::size_t used = block_ ? static_cast<std::size_t>(length_) + 1 : 0;
    void* resized = platform::ResizePayloadBlock(block_.get(), used, capacity);
    if (!resized) {
        return false;  // the old block stays as it was
    }
    static_cast<void>(block_.release());
    block_.reset(static_cast<unsigned char*>(resized));
    capacity_ = capacity;
    return true;
}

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
        std::size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
        const auto declared = static_cast<std::uint64_t>(expected_) + 1;
        if (expected_ > 0 && declared >= needed && declared < capacity) {
            capacity = static_cast<std::size_t>(declared);  // the declaration still holds
        }
        if (!Resize(capacity) && (capacity == needed || !Resize(needed))) {
            return false;
        }
    }
    std::memcpy(block_.get() + length_, bytes, static_cast<std::size_t>(length));
    length_ = static_cast<std::int32_t>(total);
    block_.get()[length_] = 0;
    return true;
}

boost::shared_array<unsigned char> PayloadBuffer::Release() {
    boost::shared_array<unsigned char> shared;
    if (length_ > 0) {
        // A declared length far above what came leaves room the item need not keep.
        const std::size_t used = static_cast<std::size_t>(length_) + 1;
        if (capacity_ / 2 > used) {
            static_cast<void>(Resize(used));
        }
        unsigned char* block = block_.release();
        Clear();
        shared.reset(block, Free());  // frees the block itself when it can't take it
    }
    Clear();  // also the room a declared length made for bytes that never came
    return shared;
}

void PayloadBuffer::Clear() {
    block_.reset();
    length_ = 0;
    capacity_ = 0;
    expected_ = 0;
}

}  // namespace reVaduzor
