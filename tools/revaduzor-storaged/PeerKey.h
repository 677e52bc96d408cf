// What the per-peer limits count by: an IPv4 address (also when it comes mapped into IPv6),
// or an IPv6 address's /64, since one host is commonly given a whole /64 and could otherwise
// be as many peers as it likes.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace storaged {

std::string PeerKey(const boost::asio::ip::address& address);

}  // namespace storaged
