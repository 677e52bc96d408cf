#include "request/FramedPayload.h"

#include <cstring>

#include "largepages/PageFiller.h"

namespace reVaduzor {

std::unique_ptr<unsigned char[]> JoinPayload(const std::string& framed,
                                             const unsigned char* payload, std::size_t length) {
    // No string or vector: they would write every byte once before the payload is copied in.
    std::unique_ptr<unsigned char[]> joined(new unsigned char[framed.size() + length]);
    std::memcpy(joined.get(), framed.data(), framed.size());
    unsigned char* const into = joined.get() + framed.size();
    if (length < largepages::PageFiller::kMinimumBlock) {
        std::memcpy(into, payload, length);
        return joined;
    }
    // A large payload's fresh pages are faulted in on other threads while it is copied.
    largepages::PageFiller filler(into, length, 0);
    for (std::size_t at = 0; at < length;) {
        const std::size_t end = filler.Claim(at);
        std::memcpy(into + at, payload + at, end - at);
        at = end;
    }
    return joined;
}

}  // namespace reVaduzor
