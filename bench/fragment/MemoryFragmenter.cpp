/*
 * Measures free memory through /proc and breaks it up by mapping, touching and then mostly
 * releasing 256 MiB chunks. The constructor takes chunks while both readings allow it, and
 * releases pages only after the last one is taken. chunks_ records the mappings, which stay whole
 * in address space until the destructor unmaps them.
 */
#include "MemoryFragmenter.h"

#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "piecework/InParallel.h"

namespace fragment {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kChunk = std::size_t{256} << 20;
constexpr std::size_t kKeepOneIn = 16;
constexpr int kHugeOrder = 9;  // 2 MiB in pages of 4 KiB

double AvailableMib() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    double kib = 0;
    std::string unit;
    while (meminfo >> name >> kib) {
        std::getline(meminfo, unit);
        if (name == "MemAvailable:") {
            return kib / 1024;
        }
    }
    // Without a reading nothing counts as available, so for any keepAvailableMib of zero or more
    // the constructor takes no chunk.
    return 0;
}

// The pages of the chunk written once each, on several threads: the faults are the time.
void FaultIn(unsigned char* chunk) {
    piecework::InParallel(kChunk, kPage, [chunk](std::size_t at, std::size_t length) {
        for (std::size_t page = at; page < at + length; page += kPage) {
            chunk[page] = 1;
        }
        return true;
    });
}

}  // namespace

FreeMemory ReadFreeMemory() {
    FreeMemory free;
    std::ifstream buddyinfo("/proc/buddyinfo");
    std::string line;
    while (std::getline(buddyinfo, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word >> word >> word >> word;  // "Node 0, zone Normal"
        double count = 0;
        for (int order = 0; fields >> count; ++order) {
            // A block of order n spans 2^n pages: 3 free blocks of order 9 add 3 * 2 MiB = 6 MiB
            // to both sums.
            const double mib = count * static_cast<double>(kPage << order) / (1 << 20);
            free.mib += mib;
            if (order >= kHugeOrder) {
                free.hugeBlocksMib += mib;
            }
        }
    }
    return free;
}

std::string Describe(const FreeMemory& free) {
    char text[128];
    std::snprintf(text, sizeof text, "free %.0f MiB, %.0f MiB of it in blocks of 2 MiB or more",
                  free.mib, free.hugeBlocksMib);
    return text;
}

MemoryFragmenter::MemoryFragmenter(double hugeBlocksLeftMib, double keepAvailableMib) {
    std::ofstream("/proc/self/oom_score_adj") << 1000;
    const double chunkMib = static_cast<double>(kChunk >> 20);
    // Both limits are read afresh before each chunk, and the chunk's own size is deducted first:
    // to keep 1024 MiB, at least 1280 must be available.
    while (ReadFreeMemory().hugeBlocksMib >= hugeBlocksLeftMib &&
           AvailableMib() - chunkMib >= keepAvailableMib) {
        void* chunk = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (chunk == MAP_FAILED) {
            break;
        }
        // Must come before FaultIn, since the advice governs how the faults are served.
        madvise(chunk, kChunk, MADV_NOHUGEPAGE);  // pages of 4 KiB, each one a piece to keep
        chunks_.push_back(static_cast<unsigned char*>(chunk));
        FaultIn(chunks_.back());
    }
    // Given back only now: pages freed early would be handed out again to the next chunk.
    for (unsigned char* chunk : chunks_) {
        // Steps of 64 KiB keep the first page and drop the next 60 KiB; the chunk is a whole
        // number of steps, so the last ends at its edge.
        for (std::size_t at = 0; at < kChunk; at += kKeepOneIn * kPage) {
            madvise(chunk + at + kPage, (kKeepOneIn - 1) * kPage, MADV_DONTNEED);
        }
    }
}

MemoryFragmenter::~MemoryFragmenter() {
    for (unsigned char* chunk : chunks_) {
        munmap(chunk, kChunk);
    }
}

double MemoryFragmenter::heldMib() const {
    // Each chunk still holds 256 / 16 = 16 MiB, so ten chunks give 160.
    return static_cast<double>(chunks_.size() * (kChunk / kKeepOneIn)) / (1 << 20);
}

}  // namespace fragment
