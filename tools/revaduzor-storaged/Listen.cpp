/*
 * Takes a closed acceptor to a listening one. Address reuse is set between open and bind because
 * it needs an open socket and must be in place before the bind.
 */
#include "Listen.h"

namespace storaged {

namespace net = boost::asio;

void OpenAndListen(net::ip::tcp::acceptor& acceptor, const net::ip::tcp::endpoint& endpoint,
                   boost::system::error_code& failure) {
    acceptor.open(endpoint.protocol(), failure);
    if (!failure) {
        acceptor.set_option(net::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
        acceptor.bind(endpoint, failure);
    }
    if (!failure) {
        acceptor.listen(net::socket_base::max_listen_connections, failure);
    }
}

}  // namespace storaged
