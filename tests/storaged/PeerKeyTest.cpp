// Per-peer limits count IPv4 addresses, and IPv6 ones by their /64.
#include <gtest/gtest.h>

#include "PeerKey.h"

namespace {

TEST(PeerKeyTest, AddressesAreCountedByHostOrSlash64) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storaged::PeerKey(boost::asio::ip::make_address(c.address)), c.key) << c.address;
    }
}

}  // namespace
