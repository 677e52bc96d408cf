#include "ReplySize.h"

#include <string_view>

namespace wycmdsvc {

ReplyHead ReadReplyHead(const unsigned char* bytes, std::size_t length, std::size_t limit,
                        std::uint64_t& total) {
    total = 0;
    if (length < 4) {
        return limit < 4 ? ReplyHead::NoSize : ReplyHead::NeedMore;
    }
    std::uint64_t document = 0;
    for (int i = 3; i >= 0; --i) {
        document = document << 8 | bytes[i];
    }
    if (4 + document > limit) {
        return ReplyHead::NoSize;
    }
    if (4 + document > length) {
        return ReplyHead::NeedMore;
    }
    // The storage service writes its element names in plain ASCII, alike in every encoding a
    // reply may declare.
    const std::string_view text(reinterpret_cast<const char*>(bytes) + 4,
                                static_cast<std::size_t>(document));
    const std::string_view open = "<Size>";
    const std::size_t from = text.find(open);
    if (from == std::string_view::npos) {
        return ReplyHead::NoSize;
    }
    std::uint64_t size = 0;
    std::size_t at = from + open.size();
    const std::size_t digitsFrom = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        size = size * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (size > 0x7fffffffu) {
            return ReplyHead::NoSize;
        }
    }
    if (at == digitsFrom || at == text.size() || text[at] != '<') {
        return ReplyHead::NoSize;
    }
    total = 4 + document + size;
    return ReplyHead::Sized;
}

}  // namespace wycmdsvc
