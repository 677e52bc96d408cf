#include "request/FramedPayload.h"

#include <cstring>

#include "largepages/PageFiller.h"
#include "piecework/InParallel.h"

namespace reVaduzor {

namespace {

// Below this one copy is done before threads would have started.
constexpr std::size_t kParallelCopy = largepages::PageFiller::kMinimumBlock;
// Spans of whole quarter MiBs: two threads share at most the page where their spans meet.
constexpr std::size_t kCopyGrain = std::size_t{256} << 10;

}  // namespace

std::unique_ptr<unsigned char[]> JoinPayload(const std::string& framed,
                                             const unsigned char* payload, std::size_t length) {
    // No string or vector: they would write every byte once before the payload is copied in.
    std::unique_ptr<unsigned char[]> joined(new unsigned char[framed.size() + length]);
    std::memcpy(joined.get(), framed.data(), framed.size());
    unsigned char* const into = joined.get() + framed.size();
    if (length < kParallelCopy) {
        std::memcpy(into, payload, length);
        return joined;
    }
    // A large payload is copied in spans on several threads, each faulting in the fresh pages
    // it writes (and those of a mapped file it reads), which cost more than the copy itself.
    piecework::InParallel(length, kCopyGrain, [into, payload](std::size_t at, std::size_t size) {
        std::memcpy(into + at, payload + at, size);
        return true;
    });
    return joined;
}

}  // namespace reVaduzor
