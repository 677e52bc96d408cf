#include "RequestBytes.h"

#include <new>

#include "OffHeapCopy.h"

namespace wycmdsvc {

RequestBytes::~RequestBytes() { Clear(); }

void RequestBytes::Assign(const unsigned char* bytes, std::size_t length) {
    Clear();
    if (length >= kOffHeapFrom) {
        offHeap_ = platform::MakeOffHeapCopy(bytes, length);
        if (offHeap_) {
            offHeapSize_ = length;
            return;
        }
    }
    heap_.assign(bytes, bytes + length);
}

const unsigned char* RequestBytes::data() const {
    if (!offHeap_) {
        return heap_.data();
    }
    std::lock_guard<std::mutex> hold(mapping_);
    const unsigned char* const view = platform::MapOffHeapCopy(*offHeap_, offHeapSize_);
    if (!view) {
        throw std::bad_alloc();
    }
    return view;
}

void RequestBytes::Clear() {
    if (offHeap_) {
        platform::FreeOffHeapCopy(offHeap_, offHeapSize_);
        offHeap_ = nullptr;
        offHeapSize_ = 0;
    }
    heap_.clear();
    // clear() alone would keep the memory allocated.
    heap_.shrink_to_fit();
}

}  // namespace wycmdsvc
