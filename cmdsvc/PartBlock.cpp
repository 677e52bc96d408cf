#include "PartBlock.h"

#include <cstring>

namespace wycmdsvc {

void PartBlock::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    // Fresh 4 KiB pages with no huge-page advice: the receive path faults them in while the
    // answer's hash runs on another thread, which takes longer, so their first touch is hidden;
    // huge pages would save little and, on a machine whose memory is fragmented, stall the
    // first fault of each process for the kernel's compaction (measured: a fetch then took
    // 0.2 to 0.6 s where 4 KiB pages took 0.21 to 0.28 s).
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
