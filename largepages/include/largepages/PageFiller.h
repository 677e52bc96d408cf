// Faults in the pages of a large block of fresh memory on a few threads of its own while its
// owner fills the block from the start. A fresh block takes one fault per 4 KiB page on its first
// touch, which costs more than the copy that fills it; faulted in beside the copy, on other
// cores, the owner mostly writes into pages that are there already.
//
// The block is cut into pieces, each touched by exactly one side: the threads take pieces in
// order ahead of the owner, the owner claims each piece before it writes into it (and waits only
// for a piece a thread is touching just then), so the two never write the same bytes. The
// threads stay at most kAhead bytes ahead of what the owner has claimed: a block is as large as
// the sender of its bytes says, and memory follows the bytes that came rather than that word.
// The threads fault pages in by writing them, as the owner would; unlike asking the kernel to
// populate the range, this takes none of the process's mapping lock, which would hold up every
// other thread's mmap meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace largepages {

class PageFiller {
public:
    // Below this a block fills faster than threads start.
    static constexpr std::size_t kMinimumBlock = std::size_t{16} << 20;
    static constexpr std::size_t kPiece = std::size_t{256} << 10;
    // The most the threads fault in beyond the owner's claim.
    static constexpr std::size_t kAhead = std::size_t{16} << 20;

    // block must stay mapped until the filler is destroyed. The owner has written its first
    // `written` bytes and writes no further before claiming where.
    PageFiller(unsigned char* block, std::size_t size, std::size_t written);
    // Stops the threads and waits for them: at most one piece's faults each.
    ~PageFiller();
    PageFiller(const PageFiller&) = delete;
    PageFiller& operator=(const PageFiller&) = delete;

    // Claims for the owner the piece that holds offset `at`, and those before it, waiting for
    // any a thread is touching; returns the end of the claimed part (at most the block's size),
    // up to which the owner may write.
    std::size_t Claim(std::size_t at);

    // The end of the furthest piece the threads have faulted in so far (0 when none); from any
    // thread.
    std::size_t faultedTo() const { return faultedTo_.load(std::memory_order_relaxed); }

private:
    enum State : unsigned char { kFree, kTouching, kTouched, kOwned };

    void Run();
    // Touches one byte in each page of the piece, each inside it.
    void Touch(std::size_t piece);

    unsigned char* const block_;
    const std::size_t size_;
    const std::size_t pieces_;
    std::unique_ptr<std::atomic<unsigned char>[]> states_;
    std::size_t claimed_ = 0;                // pieces the owner holds; the owner's alone
    std::atomic<std::size_t> next_{0};       // the next piece a thread takes
    std::atomic<std::size_t> faultedTo_{0};
    std::mutex mutex_;
    std::condition_variable moved_;          // the owner claimed more, or the filler stops
    std::size_t reached_ = 0;                // claimed_ as the threads see it; by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    std::vector<std::thread> threads_;  // last: they start once the rest is there
};

}  // namespace largepages
