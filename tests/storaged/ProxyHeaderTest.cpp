// The balancer's header naming the client: the forms taken, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "ProxyHeader.h"

namespace {

using storaged::ProxyHead;

// Builds binary headers in memory and takes them through the two parsing steps: ProxyRestLength
// reads the fixed head and gives the length of what follows, then ParseProxyRest reads that rest
// into a ProxySource. One test walks a table of forms, the other gives heads that the first step
// must already refuse. The signature is built with an explicit length of 12, since it contains a
// zero byte that would otherwise end the string early.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

struct Header {
    ProxyHead head{};
    std::vector<unsigned char> rest;
};

// The length field is taken from `rest` itself, high byte first, so it is always true: 2000 bytes
// give 0x07 0xD0. A case can therefore be wrong in its content, but not in its stated length.
Header Make(unsigned char versionCommand, unsigned char family, const std::string& rest) {
    Header header;
    const std::string fixed = kSignature + std::string{static_cast<char>(versionCommand),
                                                       static_cast<char>(family),
                                                       static_cast<char>(rest.size() >> 8),
                                                       static_cast<char>(rest.size() & 0xFF)};
    // The 12 signature bytes and 4 more make 16; std::copy checks no bounds, so the head must hold
    // them all.
    std::copy(fixed.begin(), fixed.end(), header.head.begin());
    header.rest.assign(rest.begin(), rest.end());
    return header;
}

TEST(ProxyHeaderTest, TheClientNamedIsTakenInEachFormKnown) {
    // Source address, destination address, source port, destination port: 0x10 0x92 is 4242, the
    // port expected below.
    const std::string v4("\xC0\x00\x02\x07" "\x7F\x00\x00\x01" "\x10\x92" "\x22\x56", 12);
    // 4 + 11 + 1 bytes spell 2001:db8::1, then come 16 zero bytes of destination and the ports, 36
    // bytes in all; 0x00 0x50 is port 80.
    const std::string v6 = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') +
                           std::string("\x01", 1) + std::string(16, '\0') +
                           std::string("\x00\x50\x22\x56", 4);
    const struct {
        const char* name;
        Header header;
        bool parsed;
        bool local;
        const char* client;
        unsigned short port;
    } cases[] = {
        {"IPv4", Make(0x21, 0x11, v4), true, false, "192.0.2.7", 4242},
        {"IPv4 with a TLV after", Make(0x21, 0x11, v4 + std::string("\x04\x00\x01x", 4)), true,
         false, "192.0.2.7", 4242},
        {"IPv6", Make(0x21, 0x21, v6), true, false, "2001:db8::1", 80},
        {"a health check of the balancer", Make(0x20, 0x00, ""), true, true, "", 0},
        {"addresses cut short", Make(0x21, 0x11, v4.substr(0, 8)), false, false, "", 0},
        {"a Unix socket", Make(0x21, 0x31, std::string(216, '\0')), false, false, "", 0},
        {"an unknown command", Make(0x2F, 0x11, v4), false, false, "", 0},
    };
    for (const auto& c : cases) {
        std::size_t rest = 0;
        // The malformed cases pass this step too, as their heads are well formed; it is
        // ParseProxyRest that has to refuse them.
        ASSERT_TRUE(storaged::ProxyRestLength(c.header.head, rest)) << c.name;
        EXPECT_EQ(rest, c.header.rest.size()) << c.name;
        storaged::ProxySource source;
        EXPECT_EQ(storaged::ParseProxyRest(c.header.head, c.header.rest, source), c.parsed)
            << c.name;
        if (c.parsed) {
            EXPECT_EQ(source.local, c.local) << c.name;
        }
        // A local header names no client, so its address and port are left unchecked.
        if (c.parsed && !c.local) {
            EXPECT_EQ(source.client.address().to_string(), c.client) << c.name;
            EXPECT_EQ(source.client.port(), c.port) << c.name;
        }
    }
}

TEST(ProxyHeaderTest, WhatIsNoVersion2HeaderIsRefused) {
    Header request = Make(0x21, 0x11, "");
    const std::string http = "POST /v1/x HTTP/1.1\r\n";
    // Overwrites the whole head with "POST /v1/x HTTP/", so the signature is gone as well.
    std::copy(http.begin(), http.begin() + 16, request.head.begin());
    const Header version1 = Make(0x11, 0x11, "");
    // Signature and version are good here, so the length alone is the reason to refuse.
    const Header tooLong = Make(0x21, 0x11, std::string(2000, '\0'));
    std::size_t rest = 0;
    EXPECT_FALSE(storaged::ProxyRestLength(request.head, rest));
    EXPECT_FALSE(storaged::ProxyRestLength(version1.head, rest));
    EXPECT_FALSE(storaged::ProxyRestLength(tooLong.head, rest));
}

}  // namespace
