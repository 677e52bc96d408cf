// The request's bytes as the task keeps them once the host's call has returned. A large body
// goes outside the heap where the platform allows, so that the host's buffer, the library's
// frame of it and this copy are not all resident at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace wycmdsvc {

class RequestBytes {
public:
    // From this size on a copy goes outside the heap.
    static constexpr std::size_t kOffHeapFrom = std::size_t{1} << 20;
    // From this size on the digest is made on a thread of its own beside the copy.
    static constexpr std::size_t kHashApartFrom = std::size_t{4} << 20;

    RequestBytes() = default;
    ~RequestBytes();
    RequestBytes(const RequestBytes&) = delete;
    RequestBytes& operator=(const RequestBytes&) = delete;

    // Replaces the bytes with a copy of these; with `digest`, their SHA-256 is made while they
    // are copied (for a small body in the same pass, a piece at a time while each is in the
    // cache; for a large one on another thread at the same time), rather than in a pass of its
    // own when they are sent. Raises std::bad_alloc when no copy can be made.
    void Assign(const unsigned char* bytes, std::size_t length, bool digest = false);
    // The SHA-256 of the bytes when Assign made it (a netproto::Digest); null otherwise.
    using Digest = std::array<unsigned char, 32>;
    const Digest* digest() const { return digest_ ? &*digest_ : nullptr; }

    // Null or anything when size() is 0.
    const unsigned char* data() const { return offHeap_ ? offHeap_ : heap_.data(); }
    std::size_t size() const { return offHeap_ ? offHeapSize_ : heap_.size(); }

private:
    void Copy(const unsigned char* bytes, std::size_t length, bool digest);
    void Clear();

    std::vector<unsigned char> heap_;
    const unsigned char* offHeap_ = nullptr;
    std::size_t offHeapSize_ = 0;
    std::optional<Digest> digest_;
};

}  // namespace wycmdsvc
