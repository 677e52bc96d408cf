// The frame around every request and reply: a 4-byte little-endian length L, the document of L
// bytes, then the payload (a stored or fetched file's bytes, a listing's Folder document).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/endian/conversion.hpp>

namespace wire {

inline constexpr std::size_t kLengthBytes = 4;

// The document's length L from the frame's first kLengthBytes bytes.
inline std::uint32_t ReadLength(const unsigned char* frame) {
    return boost::endian::load_little_u32(frame);
}

inline void WriteLength(unsigned char* frame, std::uint32_t length) {
    boost::endian::store_little_u32(frame, length);
}

inline void WriteLength(char* frame, std::uint32_t length) {
    WriteLength(reinterpret_cast<unsigned char*>(frame), length);
}

}  // namespace wire
