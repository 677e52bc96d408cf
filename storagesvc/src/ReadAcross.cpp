#include "ReadAcross.h"

#include "piecework/InParallel.h"

namespace storagesvc {

namespace {

// Spans of whole MiBs: few enough threads for a file of some tens of MiB to be worth them, and
// two threads share at most the page where their spans meet.
constexpr std::size_t kGrain = std::size_t{1} << 20;

bool ReadSpan(FileReader& file, std::uint64_t at, unsigned char* into, std::size_t length) {
    while (length > 0) {
        const std::int64_t n = file.readAt(at, into, length);
        if (n <= 0) return false;
        at += static_cast<std::uint64_t>(n);
        into += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadAcross(FileReader& file, std::uint64_t size, unsigned char* into) {
    return piecework::InParallel(static_cast<std::size_t>(size), kGrain,
                                 [&file, into](std::size_t at, std::size_t length) {
                                     return ReadSpan(file, at, into + at, length);
                                 });
}

}  // namespace storagesvc
