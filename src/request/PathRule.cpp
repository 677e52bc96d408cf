#include "request/PathRule.h"

#include <array>

#include "Multibyte.h"

namespace reVaduzor {

namespace {

// What a character's first byte is to the rule; one lookup per byte keeps the common scan short.
// ASCII bytes are whole characters in every code page the host layer supports, so only the
// others (kNonAscii) need asking for their length.
enum ByteKind : unsigned char { kOther, kSlash, kBackslash, kRefused, kNonAscii };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (std::size_t byte = 0x80; byte < kinds.size(); ++byte) {
        kinds[byte] = kNonAscii;
    }
    kinds['/'] = kSlash;
    kinds['\\'] = kBackslash;
    kinds[':'] = kRefused;
    kinds['%'] = kRefused;
    return kinds;
}();

}  // namespace

PathCheck CheckPath(const std::string& path) {
    const char* text = path.data();
    const std::size_t size = path.size();
    bool rewrite = false;
    bool afterSlash = false;
    for (std::size_t at = 0; at < size;) {
        const ByteKind kind = kByteKinds[static_cast<unsigned char>(text[at])];
        if (kind == kOther) {
            afterSlash = false;
            ++at;
            continue;
        }
        switch (kind) {
            case kSlash:
                rewrite = rewrite || afterSlash;
                afterSlash = true;
                ++at;
                break;
            case kBackslash:
                rewrite = true;
                afterSlash = true;
                ++at;
                break;
            case kRefused:
                return PathCheck::Rejected;
            default:
                // A character that is not ASCII is neither a separator nor refused, whatever
                // bytes follow its first.
                at += platform::CharLength(text + at, size - at);
                afterSlash = false;
                break;
        }
    }
    return rewrite ? PathCheck::Rewritten : PathCheck::Unchanged;
}

void RewritePath(std::string& path) {
    // Never longer than the input, so the rewrite runs in place behind the reading position.
    char* text = &path[0];
    const std::size_t size = path.size();
    std::size_t out = 0;
    bool afterSlash = false;
    for (std::size_t at = 0; at < size;) {
        const ByteKind kind = kByteKinds[static_cast<unsigned char>(text[at])];
        if (kind == kSlash || kind == kBackslash) {
            if (!afterSlash) {
                text[out++] = '/';
            }
            afterSlash = true;
            ++at;
            continue;
        }
        const std::size_t length = kind == kNonAscii ? platform::CharLength(text + at, size - at) : 1;
        for (const std::size_t end = at + length; at < end; ++at) {
            text[out++] = text[at];
        }
        afterSlash = false;
    }
    path.resize(out);
}

bool ApplyPathRule(std::string& path) {
    const PathCheck result = CheckPath(path);
    if (result == PathCheck::Rewritten) {
        RewritePath(path);
    }
    return result != PathCheck::Rejected;
}

RuledPath::RuledPath(const std::string& path) : text_(path) {
    const PathCheck result = CheckPath(path);
    if (result == PathCheck::Rewritten) {
        copy_ = path;
        RewritePath(copy_);
        text_ = copy_;
    }
    accepted_ = result != PathCheck::Rejected;
}

}  // namespace reVaduzor
