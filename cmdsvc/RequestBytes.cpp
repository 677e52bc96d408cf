#include "RequestBytes.h"

#include <system_error>
#include <thread>

#include "OffHeapCopy.h"
#include "netproto/Crypto.h"

namespace wycmdsvc {

RequestBytes::~RequestBytes() { Clear(); }

void RequestBytes::Assign(const unsigned char* bytes, std::size_t length, bool digest) {
    Clear();
    if (digest && length >= kHashApartFrom) {
        // The digest on a thread of its own while this one copies: the two passes take about
        // as long as each other, and the host waits for both.
        Digest made{};
        std::thread hashing;
        try {
            hashing = std::thread([&made, bytes, length] { made = netproto::Sha256(bytes, length); });
        } catch (const std::system_error&) {
            Copy(bytes, length, true);  // no thread to be had: in one pass, as small bodies
            return;
        }
        try {
            Copy(bytes, length, false);
        } catch (...) {
            hashing.join();
            throw;
        }
        hashing.join();
        digest_ = made;
        return;
    }
    Copy(bytes, length, digest);
}

void RequestBytes::Copy(const unsigned char* bytes, std::size_t length, bool digest) {
    std::optional<netproto::Sha256Hasher> hasher;
    platform::CopyWatcher watch;
    if (digest) {
        hasher.emplace();
        watch = [&hasher](const unsigned char* piece, std::size_t size) {
            hasher->Update(piece, size);
        };
    }
    if (length >= kOffHeapFrom) {
        offHeap_ = platform::MakeOffHeapCopy(bytes, length, watch);
        if (offHeap_) {
            offHeapSize_ = length;
            if (hasher) {
                digest_ = hasher->Finish();
            }
            return;
        }
        if (digest) {
            hasher.emplace();  // what a failed copy saw is started again
        }
    }
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    heap_.reserve(length);
    for (std::size_t at = 0; at < length; at += kPiece) {
        const std::size_t piece = length - at < kPiece ? length - at : kPiece;
        if (watch) {
            watch(bytes + at, piece);
        }
        heap_.insert(heap_.end(), bytes + at, bytes + at + piece);
    }
    if (hasher) {
        digest_ = hasher->Finish();
    }
}

void RequestBytes::Clear() {
    if (offHeap_) {
        platform::FreeOffHeapCopy(offHeap_, offHeapSize_);
        offHeap_ = nullptr;
        offHeapSize_ = 0;
    }
    heap_.clear();
    heap_.shrink_to_fit();
    digest_.reset();
}

}  // namespace wycmdsvc
