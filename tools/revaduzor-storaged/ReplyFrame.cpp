#include "ReplyFrame.h"

#include "RequestLog.h"
#include "netproto/Protocol.h"

namespace storaged {

std::optional<std::uint64_t> AnnouncedReplyLength(const unsigned char* bytes, std::size_t length) {
    if (length < 4) {
        return std::nullopt;
    }
    const std::uint64_t document = static_cast<std::uint64_t>(bytes[0]) |
                                   static_cast<std::uint64_t>(bytes[1]) << 8 |
                                   static_cast<std::uint64_t>(bytes[2]) << 16 |
                                   static_cast<std::uint64_t>(bytes[3]) << 24;
    if (document > length - 4) {
        return std::nullopt;
    }
    const unsigned char* text = bytes + 4;
    const auto size = static_cast<std::size_t>(document);
    std::uint64_t file = 0;
    // At most 19 digits: the sum can't wrap.
    if (ElementText(text, size, "Act", 2) != "02" || ElementText(text, size, "Status") != "0" ||
        !netproto::ParseLength(ElementText(text, size, "Size", 20), file)) {
        return std::nullopt;
    }
    return 4 + document + file;
}

}  // namespace storaged
