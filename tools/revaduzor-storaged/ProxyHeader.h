// The header a balancer puts before a connection's own bytes (PROXY protocol version 2,
// binary), naming the client it passes on. Taken only from the addresses the daemon is told
// are its balancers (--proxy-from): from anyone else it would let a client name itself.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace storaged {

// The fixed part: signature, version and command, family, length of the rest.
constexpr std::size_t kProxyHeadBytes = 16;
// The most the rest may take: the addresses and a few TLVs, which are skipped.
constexpr std::size_t kProxyRestLimit = 1024;

using ProxyHead = std::array<unsigned char, kProxyHeadBytes>;

struct ProxySource {
    // The balancer's own connection (a health check): no client is named.
    bool local = false;
    boost::asio::ip::tcp::endpoint client;
};

// The length of the rest that follows `head`; false when `head` is not a version 2 header or
// the rest would be longer than kProxyRestLimit.
bool ProxyRestLength(const ProxyHead& head, std::size_t& rest);
// The client `head` and its `rest` name; false when they don't name one in a form known.
bool ParseProxyRest(const ProxyHead& head, const std::vector<unsigned char>& rest,
                    ProxySource& source);

}  // namespace storaged
