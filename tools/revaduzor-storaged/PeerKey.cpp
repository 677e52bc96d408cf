/*
 * Reduces an address to the text that peers are counted by.
 */
#include "PeerKey.h"

namespace storaged {

namespace ip = boost::asio::ip;

std::string PeerKey(const ip::address& address) {
    if (address.is_v4()) {
        return address.to_string();
    }
    const ip::address_v6 v6 = address.to_v6();
    // Must come before the /64 cut: mapped addresses share their first eight bytes, so all IPv4
    // peers would otherwise count as one.
    if (v6.is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    }
    ip::address_v6::bytes_type bytes = v6.to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i) {
        bytes[i] = 0;
    }
    return ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace storaged
