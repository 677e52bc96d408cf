// How long a fetch's framed reply says it is, read from its first bytes, so that an answer
// the store could not write whole is told from a whole one before it is signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace storaged {

// The bytes in all (the 4-byte length, the document and Size bytes of file) of a fetch
// answered with status 0 whose frame and document `bytes` hold whole; none for any other reply,
// which promises no length.
std::optional<std::uint64_t> AnnouncedReplyLength(const unsigned char* bytes, std::size_t length);

}  // namespace storaged
