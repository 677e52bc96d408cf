// What a reply's first bytes say of it, read once as the store reads a document: its status
// and action for the log, and how long a fetch's framed reply says it is, so that an answer the
// store could not write whole is told from a whole one before it is signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace storaged {

struct AnswerHead {
    std::string status = "-";  // the log's fields: digits, or "-" when unknown
    std::string action = "-";
    // The bytes in all (the 4-byte length, the document and Size bytes of file) of a fetch
    // answered with status 0; none for any other reply, which promises no length.
    std::optional<std::uint64_t> announced;
};

// From the reply's first bytes, which hold its frame and document whole when the store
// wrote it; an AnswerHead that knows nothing otherwise.
AnswerHead ReadAnswerHead(const unsigned char* bytes, std::size_t length);

}  // namespace storaged
