// The request's bytes as the task keeps them once the host's call has returned. A large body
// goes to a file outside the heap where the platform allows, mapped only when the route first
// reads it, so that the host's buffer, the library's frame of it and this copy are never all
// in the address space at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace wycmdsvc {

namespace platform {
struct OffHeapFile;
}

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

    // Null or anything when size() is 0. The first call maps a copy kept outside the heap,
    // and raises std::bad_alloc when the address space has no room for it.
    const unsigned char* data() const;
    std::size_t size() const { return offHeap_ ? offHeapSize_ : heap_.size(); }

private:
    void Clear();
    void Swap(RequestBytes& other) noexcept {
        heap_.swap(other.heap_);
        std::swap(offHeap_, other.offHeap_);
        std::swap(offHeapSize_, other.offHeapSize_);
    }

    std::vector<unsigned char> heap_;
    platform::OffHeapFile* offHeap_ = nullptr;
    std::size_t offHeapSize_ = 0;
    mutable std::mutex mapping_;  // the first reads may come on more than one thread
};

}  // namespace wycmdsvc
