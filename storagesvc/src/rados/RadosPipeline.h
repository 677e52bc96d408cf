// Several reads or writes of one transfer in flight at once, in a bounded number of buffers:
// one stripe at a time leaves the cluster idle between them.
#pragma once

#include <rados/librados.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RadosIo.h"

namespace storagesvc::rados {

// How many operations of one transfer are in flight at most (each up to a stripe's bytes).
inline constexpr std::size_t kInFlight = 4;

// Writes whole objects, each from a buffer of its own, with up to kInFlight outstanding.
class WritePipeline {
public:
    explicit WritePipeline(Io& io) : io_(io), slots_(kInFlight) {}
    ~WritePipeline() { WaitAll(); }
    WritePipeline(const WritePipeline&) = delete;
    WritePipeline& operator=(const WritePipeline&) = delete;

    // The buffer the next object's bytes go to.
    std::vector<unsigned char>& current() { return slots_[next_].bytes; }
    // Sends the current buffer as object; then waits until a buffer is free for what follows.
    // False once any write failed.
    bool Send(const std::string& object);
    // Every write sent so far has ended: true when they all succeeded.
    bool WaitAll();

private:
    struct Slot {
        std::vector<unsigned char> bytes;
        rados_completion_t pending = nullptr;
        std::string object;
    };
    void Wait(Slot& slot);

    Io& io_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;
    bool failed_ = false;
};

// Reads the blocks of a sequence in order, up to kInFlight of them ahead of the one asked for.
class ReadPipeline {
public:
    // Where one block is: an object, and a range of it.
    struct Block {
        std::string object;
        std::uint64_t offset = 0;
        std::size_t length = 0;
    };
    explicit ReadPipeline(Io& io) : io_(io), slots_(kInFlight) {}
    ~ReadPipeline();
    ReadPipeline(const ReadPipeline&) = delete;
    ReadPipeline& operator=(const ReadPipeline&) = delete;

    // Queues a read of block (after the ones queued before); false while kInFlight are ahead.
    bool Queue(const Block& block);
    // The oldest queued block's bytes, whole: 0, or the error (-ENOENT: its object is gone).
    int Take(std::vector<unsigned char>& bytes);
    std::size_t queued() const { return queued_; }

private:
    struct Slot {
        Block block;
        std::vector<unsigned char> bytes;
        rados_completion_t pending = nullptr;
        int error = 0;
    };

    Io& io_;
    std::vector<Slot> slots_;
    std::size_t oldest_ = 0;
    std::size_t queued_ = 0;
};

}  // namespace storagesvc::rados
