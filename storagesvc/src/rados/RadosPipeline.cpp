/*
 * Runs a transfer's reads and writes through a ring of slots, each with a buffer and the
 * completion of its librados call. A write fills the slot at next_, starts, and moves on, waiting
 * when the ring comes round to a slot still in flight; one failure sticks and stops later sends.
 * Reads join at the ring's tail and are taken from its head, so blocks come back in the order
 * asked for, whatever order the cluster answers in.
 */
#include "RadosPipeline.h"

#include <cerrno>

namespace storagesvc::rados {

bool WritePipeline::Send(const std::string& object) {
    Slot& slot = slots_[next_];
    if (failed_) return false;
    if (rados_aio_create_completion2(nullptr, nullptr, &slot.pending) < 0) {
        slot.pending = nullptr;
        failed_ = true;
        return false;
    }
    slot.object = object;
    const int rc = rados_aio_write_full(io_.get(), io_.Name(object).c_str(), slot.pending,
                                        reinterpret_cast<const char*>(slot.bytes.data()), slot.bytes.size());
    if (rc < 0) {
        rados_aio_release(slot.pending);
        slot.pending = nullptr;
        io_.Note(rc, "write", object);
        failed_ = true;
        return false;
    }
    // From slot 3 this goes on to slot 0 and waits for the write started there three sends
    // earlier, so an object's error may surface in the send of a later one.
    next_ = (next_ + 1) % slots_.size();
    Wait(slots_[next_]);
    slots_[next_].bytes.clear();
    return !failed_;
}

void WritePipeline::Wait(Slot& slot) {
    if (slot.pending == nullptr) return;
    rados_aio_wait_for_complete(slot.pending);
    const int rc = rados_aio_get_return_value(slot.pending);
    rados_aio_release(slot.pending);
    slot.pending = nullptr;
    if (rc < 0) {
        io_.Note(rc, "write", slot.object);
        failed_ = true;
    } else {
        io_.Note(0, "write", slot.object);
    }
}

bool WritePipeline::WaitAll() {
    for (Slot& slot : slots_) Wait(slot);
    return !failed_;
}

ReadPipeline::~ReadPipeline() {
    // The buffers outlive every read into them.
    for (Slot& slot : slots_) {
        if (slot.pending == nullptr) continue;
        rados_aio_wait_for_complete(slot.pending);
        rados_aio_release(slot.pending);
    }
}

bool ReadPipeline::Queue(const Block& block) {
    if (queued_ == slots_.size()) return false;
    // With oldest_ at 3 and two blocks queued, the new one goes to slot (3 + 2) % 4 = 1.
    Slot& slot = slots_[(oldest_ + queued_) % slots_.size()];
    slot.block = block;
    slot.bytes.resize(block.length);
    slot.error = 0;
    ++queued_;
    // A read that can't start still keeps its place, and Take returns its error in turn; false is
    // only for a full ring.
    if (rados_aio_create_completion2(nullptr, nullptr, &slot.pending) < 0) {
        slot.pending = nullptr;
        slot.error = -ENOMEM;
        return true;
    }
    const int rc = rados_aio_read(io_.get(), io_.Name(block.object).c_str(), slot.pending,
                                  reinterpret_cast<char*>(slot.bytes.data()), block.length, block.offset);
    if (rc < 0) {
        rados_aio_release(slot.pending);
        slot.pending = nullptr;
        slot.error = rc;
    }
    return true;
}

int ReadPipeline::Take(std::vector<unsigned char>& bytes) {
    if (queued_ == 0) return -EINVAL;
    Slot& slot = slots_[oldest_];
    oldest_ = (oldest_ + 1) % slots_.size();
    --queued_;
    int rc = slot.error;
    if (slot.pending != nullptr) {
        rados_aio_wait_for_complete(slot.pending);
        rc = rados_aio_get_return_value(slot.pending);
        rados_aio_release(slot.pending);
        slot.pending = nullptr;
    }
    // A short read of a stripe, which holds the block whole, is read on from where it ended.
    std::size_t got = rc > 0 ? static_cast<std::size_t>(rc) : 0;
    // Given 60 bytes of 100, it asks for 40 more at offset + 60. An answer of no bytes means the
    // object ends too early: it becomes -EIO, or the loop would not end.
    while (rc >= 0 && got < slot.block.length) {
        rc = rados_read(io_.get(), io_.Name(slot.block.object).c_str(),
                        reinterpret_cast<char*>(slot.bytes.data()) + got, slot.block.length - got,
                        slot.block.offset + got);
        if (rc == 0) rc = -EIO;
        if (rc > 0) got += static_cast<std::size_t>(rc);
    }
    if (slot.block.length == 0) rc = 0;
    if (rc < 0) return io_.Note(rc, "read", slot.block.object);
    // The caller's old buffer stays in the slot for a later Queue to resize.
    bytes.swap(slot.bytes);
    return 0;
}

}  // namespace storagesvc::rados
