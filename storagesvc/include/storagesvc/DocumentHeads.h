// The few fields of a framed request or reply that others act on before the whole exchange is
// read, each read as the storage service reads a document: decoded from its declared encoding
// and parsed, entities and character references resolved, text in UTF-8. A client signs a
// request for its app id, the command service sizes a fetch's block from the reply's Size, the
// daemon logs the reply's status: each is one reading of the same element, never a search of
// the text. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wire/Actions.h"

namespace storagesvc {

// False, with appId untouched, when the document can't be read or names no APPID.
bool ReadRequestAppId(const unsigned char* framed, std::size_t length, std::string& appId);

// What a reply's Response document says of itself.
struct ReplyHead {
    std::uint32_t documentBytes = 0;    // L, the document's length in the frame
    std::string act;                    // Act's text when it is one or two digits, else empty
    std::optional<wire::Action> action; // the action Act numbers, read as a number
    std::optional<std::int32_t> status; // Status, when it is a number
    std::optional<std::uint64_t> size;  // Size, when it is a number of at most 19 digits
};

enum class HeadReading { needMore, unreadable, read };

// From a reply's first `length` bytes: needMore until the length and the whole document are
// there, unreadable when the document is not a Response, else read, with `head` filled.
HeadReading ReadReplyHead(const unsigned char* framed, std::size_t length, ReplyHead& head);

}  // namespace storagesvc
