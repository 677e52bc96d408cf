// The payload a collection gathers from reply parts. The block always holds the counted bytes
// and one NUL after them. Where the reply declares its payload's length, room for it is made
// once (up to kMaxReservation, since the declaration is only the sender's word: address space,
// which becomes memory only as the bytes come); otherwise,
// and beyond it, the capacity doubles and, where the allocator can, grows in place, so that
// joining n bytes costs time linear in n rather than one copy of the whole payload per part
// (platform::ResizePayloadBlock says how on each platform).
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_array.hpp>

#include "PayloadMemory.h"

namespace reVaduzor {

class PayloadBuffer {
public:
    // The most a declared length reserves before any byte of it has arrived.
    static constexpr std::size_t kMaxReservation = 64u * 1024 * 1024;
    // What a declared length reserves.
    static std::size_t ReservationFor(std::int64_t declared);

    // The reply says its payload has declared bytes (0 or less: it does not say). Makes room
    // for them up to kMaxReservation; a failure to do so is no failure of the buffer. Until
    // the bytes outgrow it, the buffer grows no further than the declared length.
    void Expect(std::int64_t declared);

    // Appends length bytes. False, with the buffer unchanged, when memory runs out or the
    // payload would outgrow a signed 32-bit length.
    bool Append(const unsigned char* bytes, std::int32_t length);

    // Hands the block over without copying it and leaves the buffer empty. The block is freed
    // when its last holder lets go; empty when there are no bytes. Should memory for the shared
    // count run out, the block is freed and std::bad_alloc raised.
    boost::shared_array<unsigned char> Release();

    void Clear();

    std::int32_t length() const { return length_; }
    // The bytes, then a NUL; null while the buffer has never held any.
    const unsigned char* data() const { return block_.get(); }

private:
    struct Free {
        void operator()(unsigned char* block) const { platform::FreePayloadBlock(block); }
    };

    bool Resize(std::size_t capacity);

    std::unique_ptr<unsigned char, Free> block_;
    std::int32_t length_ = 0;
    std::size_t capacity_ = 0;
    std::int64_t expected_ = 0;  // the declared length, or 0
};

}  // namespace reVaduzor
