#include "ReplySize.h"

#include <string_view>

namespace wycmdsvc {

namespace {

// The number that is the whole text of the first element that opens with `open`; false when
// there is none, or it is no number from 0 to 2^31 - 1.
bool ElementNumber(std::string_view text, std::string_view open, std::uint64_t& number) {
    const std::size_t from = text.find(open);
    if (from == std::string_view::npos) {
        return false;
    }
    number = 0;
    std::size_t at = from + open.size();
    const std::size_t digitsFrom = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (number > 0x7fffffffu) {
            return false;
        }
    }
    return at != digitsFrom && at != text.size() && text[at] == '<';
}

}  // namespace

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
    // Only a fetch's Size counts what follows the document; a store's reply repeats the size
    // of what was stored and has nothing after it.
    std::uint64_t act = 0;
    std::uint64_t size = 0;
    if (!ElementNumber(text, "<Act>", act) || act != 2 || !ElementNumber(text, "<Size>", size)) {
        return ReplyHead::NoSize;
    }
    total = 4 + document + size;
    return ReplyHead::Sized;
}

}  // namespace wycmdsvc
