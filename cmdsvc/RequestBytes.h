// The request's bytes as the task keeps them once the host's call has returned. A large body
// goes outside the heap where the platform allows, so that the host's buffer, the library's
// frame of it and this copy are not all resident at once.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace wycmdsvc {

class RequestBytes {
public:
    // From this size on a copy goes outside the heap.
    static constexpr std::size_t kOffHeapFrom = std::size_t{1} << 20;
    RequestBytes() = default;
    ~RequestBytes();
    RequestBytes(RequestBytes&& other) noexcept { Swap(other); }
    RequestBytes& operator=(RequestBytes&& other) noexcept {
        RequestBytes gone(std::move(other));
        Swap(gone);
        return *this;
    }

    // Replaces the bytes with a copy of these. Raises std::bad_alloc when no copy can be made.
    void Assign(const unsigned char* bytes, std::size_t length);

    // Null or anything when size() is 0.
    const unsigned char* data() const { return offHeap_ ? offHeap_ : heap_.data(); }
    std::size_t size() const { return offHeap_ ? offHeapSize_ : heap_.size(); }

private:
    void Clear();
    void Swap(RequestBytes& other) noexcept {
        heap_.swap(other.heap_);
        std::swap(offHeap_, other.offHeap_);
        std::swap(offHeapSize_, other.offHeapSize_);
    }

    std::vector<unsigned char> heap_;
    const unsigned char* offHeap_ = nullptr;
    std::size_t offHeapSize_ = 0;
};

}  // namespace wycmdsvc
