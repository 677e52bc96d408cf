// The largest file, one number for every route and both directions: what a put may store, a
// get must be able to bring back. The other limits are derived from it.
#pragma once

#include <cstdint>

namespace storagesvc {

// A file of exactly this many bytes is stored; one byte more is refused.
constexpr std::uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

// A request document above this is refused before it is decoded.
constexpr std::uint32_t kMaxDocumentBytes = 64 * 1024;

// The framed request that carries a file of fileBytes at most: the length word, the largest
// document, the file.
constexpr std::uint64_t RequestBytesFor(std::uint64_t fileBytes) {
    return 4 + kMaxDocumentBytes + fileBytes;
}

// The largest framed answer a client reads: a file of kMaxFileBytes and room for its reply
// document, which names the file and its times.
constexpr std::uint64_t kMaxAnswerBytes = kMaxFileBytes + 1024 * 1024;

}  // namespace storagesvc
