// Reply parts as a command service delivers them, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <boost/shared_array.hpp>

namespace testsupport {

// A first part: the document's length (4 bytes, little-endian), the document, the payload.
inline std::string FirstPart(const std::string& document, const std::string& payload = "") {
    const auto length = static_cast<std::uint32_t>(document.size());
    std::string part;
    for (int shift = 0; shift < 32; shift += 8) {
        part.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return part + document + payload;
}

// A reply document with the given action number and further elements inside Response.
inline std::string Response(int act, const std::string& fields = "") {
    return "<?xml version='1.0' encoding='UTF-8'?><Response><Act>" + std::to_string(act) +
           "</Act>" + fields + "</Response>";
}

// The bytes as the event handler hands them on: a shared array of their length and, as
// WYCmdSvc hands its parts over, a NUL after them.
inline boost::shared_array<unsigned char> Shared(const std::string& bytes) {
    boost::shared_array<unsigned char> block(new unsigned char[bytes.size() + 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    block.get()[bytes.size()] = 0;
    return block;
}

}  // namespace testsupport
