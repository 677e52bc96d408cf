/*
 * Picks a few fields out of the head of a framed message already in memory: the APPID of a
 * request, or the act, status and size of a reply. Neither reader keeps state between calls, and
 * both turn an exception into an ordinary result. The reply reader can be called again as bytes
 * arrive, since it answers needMore until the whole document is there.
 */
#include "storagesvc/DocumentHeads.h"

#include <charconv>

#include "Request.h"
#include "storagesvc/Limits.h"
#include "wire/Frame.h"

namespace storagesvc {
namespace {

template <class Number>
std::optional<Number> Digits(const std::string& text, std::size_t most) {
    // One form for each number: no sign, no leading zero.
    if (text.empty() || text.size() > most || (text[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    Number number{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // Text left over fails as well: "12a" stops at the "a", short of end.
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

}  // namespace

bool ReadRequestAppId(const unsigned char* framed, std::size_t length, std::string& appId) {
    try {
        Request request;
        // The fields are read before the action is checked: a request refused only for its
        // action still names its ids.
        ReadRequest(framed, length, kMaxDocumentBytes, request);
        if (!request.Has("APPID")) {
            return false;
        }
        appId = request.Field("APPID");
        return true;
    } catch (...) {
        return false;
    }
}

HeadReading ReadReplyHead(const unsigned char* framed, std::size_t length, ReplyHead& head) {
    if (framed == nullptr || length < wire::kLengthBytes) return HeadReading::needMore;
    const std::uint32_t documentBytes = wire::ReadLength(framed);
    // The check above keeps this subtraction from wrapping. With 100 bytes announced and 60 held
    // after the length, more are needed.
    if (documentBytes > length - wire::kLengthBytes) return HeadReading::needMore;
    try {
        platform::Encoding encoding = platform::Encoding::utf8;
        std::string rootName;
        std::vector<platform::Element> children;
        const std::string document(reinterpret_cast<const char*>(framed + wire::kLengthBytes),
                                   documentBytes);
        if (ReadDocument(document, encoding, rootName, children) != Status::ok ||
            rootName != "Response") {
            return HeadReading::unreadable;
        }
        // Cleared only once the document is accepted, so a reused head carries nothing over from
        // an earlier reply.
        head = ReplyHead();
        head.documentBytes = documentBytes;
        // The first of each counts, as the library's reader takes the first match.
        bool seenAct = false, seenStatus = false, seenSize = false;
        for (const platform::Element& child : children) {
            // Skipped before the seen flags, so a nested element doesn't use up its name.
            if (!child.plain) continue;
            if (child.name == "Act" && !seenAct) {
                // Set even when the text turns out unusable: a later Act is not a second chance.
                seenAct = true;
                const std::size_t digits = child.text.size();
                // Two digits at most keep std::stol in range. Unlike in Digits, a leading zero
                // passes: "07" stays "07" in act and gives action number 7.
                if (digits >= 1 && digits <= 2 &&
                    child.text.find_first_not_of("0123456789") == std::string::npos) {
                    head.act = child.text;
                    head.action = wire::ActionFromNumber(std::stol(head.act));
                }
            } else if (child.name == "Status" && !seenStatus) {
                seenStatus = true;
                head.status = Digits<std::int32_t>(child.text, 11);
            } else if (child.name == "Size" && !seenSize) {
                seenSize = true;
                // Any 19 digits fit in 64 unsigned bits, whose maximum has 20.
                head.size = Digits<std::uint64_t>(child.text, 19);
            }
        }
        return HeadReading::read;
    } catch (...) {
        return HeadReading::unreadable;  // out of memory for the document's copy
    }
}

}  // namespace storagesvc
