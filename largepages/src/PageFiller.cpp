#include "largepages/PageFiller.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace largepages {

namespace {

// More threads than this fault no faster: they wait on the kernel's page allocator.
constexpr unsigned kMostThreads = 3;
constexpr std::uintptr_t kPage = 4096;

}  // namespace

PageFiller::PageFiller(unsigned char* block, std::size_t size, std::size_t written)
    : block_(block),
      size_(size),
      pieces_((size + kPiece - 1) / kPiece),
      states_(new std::atomic<unsigned char>[pieces_]) {
    for (std::size_t piece = 0; piece < pieces_; ++piece) {
        states_[piece].store(kFree, std::memory_order_relaxed);
    }
    if (size == 0) {
        return;
    }
    Claim(written);  // before any thread could touch it
    reached_ = claimed_;
    next_.store(claimed_, std::memory_order_relaxed);
    if (size < kMinimumBlock) {
        return;
    }
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMostThreads);
    try {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] { Run(); });
        }
    } catch (const std::system_error&) {
        // Fewer threads, or none: the owner faults in what they don't.
    }
}

PageFiller::~PageFiller() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    moved_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::size_t PageFiller::Claim(std::size_t at) {
    const std::size_t last = std::min(at / kPiece, pieces_ - 1);
    const std::size_t before = claimed_;
    for (; claimed_ <= last; ++claimed_) {
        std::atomic<unsigned char>& state = states_[claimed_];
        unsigned char seen = kFree;
        if (state.compare_exchange_strong(seen, kOwned, std::memory_order_acquire)) {
            continue;
        }
        // A thread took it: wait until it has touched it, a quarter MiB's faults at most.
        while (state.load(std::memory_order_acquire) != kTouched) {
            std::this_thread::yield();
        }
    }
    if (claimed_ != before && !threads_.empty()) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            reached_ = claimed_;
        }
        moved_.notify_all();
    }
    return std::min(claimed_ * kPiece, size_);
}

void PageFiller::Run() {
    constexpr std::size_t kAheadPieces = kAhead / kPiece;
    for (;;) {
        const std::size_t piece = next_.fetch_add(1, std::memory_order_relaxed);
        if (piece >= pieces_) {
            return;
        }
        {
            std::unique_lock<std::mutex> hold(mutex_);
            moved_.wait(hold, [&] { return stopping_ || piece < reached_ + kAheadPieces; });
            if (stopping_) {
                return;
            }
        }
        unsigned char seen = kFree;
        if (!states_[piece].compare_exchange_strong(seen, kTouching, std::memory_order_acquire)) {
            continue;  // the owner has it already
        }
        Touch(piece);
        states_[piece].store(kTouched, std::memory_order_release);
        const std::size_t end = std::min((piece + 1) * kPiece, size_);
        std::size_t seenEnd = faultedTo_.load(std::memory_order_relaxed);
        while (seenEnd < end &&
               !faultedTo_.compare_exchange_weak(seenEnd, end, std::memory_order_relaxed)) {
        }
    }
}

void PageFiller::Touch(std::size_t piece) {
    unsigned char* const begin = block_ + piece * kPiece;
    unsigned char* const end = block_ + std::min((piece + 1) * kPiece, size_);
    // The owner has written nothing here, so a zero changes no byte it will keep.
    volatile unsigned char* const first = begin;
    *first = 0;
    auto page = (reinterpret_cast<std::uintptr_t>(begin) + kPage) & ~(kPage - 1);
    for (; page < reinterpret_cast<std::uintptr_t>(end); page += kPage) {
        *reinterpret_cast<volatile unsigned char*>(page) = 0;
    }
}

}  // namespace largepages
