// The two streams a connection is served over: the TCP connection itself, or TLS on top of it
// (--tls-cert). The code that reads requests and writes answers is written once, over either;
// what concerns the connection under it (expiry, closing) goes to Transport(stream).
#pragma once

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace storaged {

using PlainStream = boost::beast::tcp_stream;
// Beast's SSL stream gathers small buffers into one record, so a header's many fields are not
// sent one record each.
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream&>;

template <class Stream>
boost::beast::tcp_stream& Transport(Stream& stream) {
    return boost::beast::get_lowest_layer(stream);
}

}  // namespace storaged
