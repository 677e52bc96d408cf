// A fetch's reply sizes its block from the document's Size, read as the store reads a
// document; anything else, or a document not yet whole, does not.
#include <gtest/gtest.h>

#include <string>

#include "ReplySize.h"

namespace {

// Prefixes the document's length, lowest byte first. The 66-byte fetch document below starts with
// the bytes 66, 0, 0, 0.
std::string Framed(const std::string& document) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((document.size() >> shift) & 0xff);
    }
    return bytes + document;
}

TEST(ReplySize, OnlyAFetchWithAPlainSizeIsSized) {
    using wycmdsvc::ReplyHead;
    const std::string fetch = "<Response><Act>02</Act><Status>0</Status><Size>7</Size></Response>";
    const std::string reordered = "<Response><Size>7</Size><Status>0</Status><Act>02</Act></Response>";
    // The references resolve to "2" and "7", so this must read the same as the plain form.
    const std::string referenced = "<Response><Act>0&#50;</Act><Size>&#55;</Size></Response>";
    const struct {
        std::string bytes;
        // The longest document worth waiting for: the same 20 bytes of a 66-byte document need
        // more under a limit of 1000, but are given up as unsized under 10.
        std::size_t limit;
        ReplyHead head;
        // Prefix, document and payload together: for the plain fetch 4 + 66 + 7 = 77. It is 0
        // unless the reply is sized, which takes in a Size of 2147483648, one past the largest
        // signed 32-bit value.
        std::uint64_t total;
    } cases[] = {
        {Framed(fetch), 1000, ReplyHead::Sized, 4 + fetch.size() + 7},
        {Framed(reordered), 1000, ReplyHead::Sized, 4 + reordered.size() + 7},
        {Framed(referenced), 1000, ReplyHead::Sized, 4 + referenced.size() + 7},
        {Framed(fetch).substr(0, 20), 1000, ReplyHead::NeedMore, 0},
        {Framed(fetch).substr(0, 3), 1000, ReplyHead::NeedMore, 0},
        {Framed(fetch).substr(0, 20), 10, ReplyHead::NoSize, 0},
        {Framed("<Response><Act>03</Act><Size>7</Size></Response>"), 1000, ReplyHead::NoSize, 0},
        {Framed("<Response><Act>02</Act><Size>2147483648</Size></Response>"), 1000, ReplyHead::NoSize, 0},
        {Framed("<Response><Act>02</Act><Size>7"), 1000, ReplyHead::NoSize, 0},
        // A payload that looks like a document says nothing.
        {Framed("<Response><Act>02</Act></Response>") + "<Size>7</Size>", 1000, ReplyHead::NoSize, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so the zeros in the table pass only if the call itself
        // wrote them.
        std::uint64_t total = 99;
        EXPECT_EQ(wycmdsvc::ReadReplyHead(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                          c.bytes.size(), c.limit, total),
                  c.head)
            << c.bytes.substr(4);
        EXPECT_EQ(total, c.total) << c.bytes.substr(4);
    }
}

}  // namespace
