/*
 * Reads a PROXY version 2 header in two steps. ProxyRestLength checks the fixed 16 bytes and tells
 * how many more to read; ParseProxyRest then takes the client from those. The second step doesn't
 * check the signature or version again, so the first must have succeeded.
 */
#include "ProxyHeader.h"

#include <algorithm>

namespace storaged {

namespace ip = boost::asio::ip;

namespace {

constexpr unsigned char kSignature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                          0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr unsigned char kVersion2 = 0x20;
constexpr unsigned char kCommandLocal = 0x00;
constexpr unsigned char kCommandProxy = 0x01;
constexpr unsigned char kTcpOverIpv4 = 0x11;
constexpr unsigned char kTcpOverIpv6 = 0x21;

// Network byte order: 0x1F 0x90 gives 8080. The caller makes sure that at + 1 is within `rest`.
unsigned short PortAt(const std::vector<unsigned char>& rest, std::size_t at) {
    return static_cast<unsigned short>((rest[at] << 8) | rest[at + 1]);
}

}  // namespace

bool ProxyRestLength(const ProxyHead& head, std::size_t& rest) {
    if (!std::equal(std::begin(kSignature), std::end(kSignature), head.begin()) ||
        (head[12] & 0xF0) != kVersion2) {
        return false;
    }
    // The field can say up to 65535, so the limit is checked before anything is read by it.
    rest = static_cast<std::size_t>((head[14] << 8) | head[15]);
    return rest <= kProxyRestLimit;
}

bool ParseProxyRest(const ProxyHead& head, const std::vector<unsigned char>& rest,
                    ProxySource& source) {
    const unsigned char command = head[12] & 0x0F;
    if (command == kCommandLocal) {
        source.local = true;
        return true;
    }
    if (command != kCommandProxy) {
        return false;
    }
    // Unspecified: the balancer's own connection after all.
    source.local = head[13] == 0x00;
    if (source.local) {
        return true;
    }
    // Two 4-byte addresses and two 2-byte ports make 12, with the source port at 8; extra bytes
    // are TLVs.
    if (head[13] == kTcpOverIpv4 && rest.size() >= 12) {
        ip::address_v4::bytes_type bytes;
        std::copy(rest.begin(), rest.begin() + 4, bytes.begin());
        source.client = ip::tcp::endpoint(ip::address_v4(bytes), PortAt(rest, 8));
        return true;
    }
    // Likewise 16 + 16 + 2 + 2 = 36, with the source port at 32.
    if (head[13] == kTcpOverIpv6 && rest.size() >= 36) {
        ip::address_v6::bytes_type bytes;
        std::copy(rest.begin(), rest.begin() + 16, bytes.begin());
        source.client = ip::tcp::endpoint(ip::address_v6(bytes), PortAt(rest, 32));
        return true;
    }
    return false;  // another family (a Unix socket, unspecified) names no client to count
}

}  // namespace storaged
