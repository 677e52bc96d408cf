// Opening a listening socket, the same for the exchange's port and the metrics' port.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace storaged {

// Opens, binds and listens; the first failure is left in `failure` and ends the steps.
void OpenAndListen(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& endpoint,
                   boost::system::error_code& failure);

}  // namespace storaged
