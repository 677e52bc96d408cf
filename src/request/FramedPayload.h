// A framed request document and the payload that follows it, joined in one block as the
// command service takes a request: the one copy of a put's payload the library makes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace reVaduzor {

// framed, then length bytes of payload. Throws std::bad_alloc.
std::unique_ptr<unsigned char[]> JoinPayload(const std::string& framed,
                                             const unsigned char* payload, std::size_t length);

}  // namespace reVaduzor
