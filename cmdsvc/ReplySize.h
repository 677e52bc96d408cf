// What the first bytes of a storage reply say of its length: a 4-byte little-endian length L,
// the reply document of L bytes, and then as many payload bytes as the document's Size says.
// The task sizes the reply's one block from it instead of joining parts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wycmdsvc {

enum class ReplyHead { NeedMore, NoSize, Sized };

// From the reply's first `length` bytes: NeedMore until the document is all there (never when
// it could not fit in `limit` bytes: NoSize then), NoSize unless the document is a fetch's
// (Act 2) and declares its Size (a number from 0 to 2^31 - 1), else Sized, with `total`, the
// whole reply's length as declared: 4 + L + Size. The declaration is only the sender's word: it sizes a
// block, it does not cut the reply.
ReplyHead ReadReplyHead(const unsigned char* bytes, std::size_t length, std::size_t limit,
                        std::uint64_t& total);

}  // namespace wycmdsvc
