// Reading a message's body through Beast's parser in large reads: Beast's own read takes at
// most 64 KiB from the socket at a time, and a large answer then costs sixteen times the system
// calls (and, under Wine, server round trips) of reads of up to kBodyReadBytes. The daemon keeps
// Beast's reads: larger ones made its puts no faster and each connection's buffer fuller.
// Needs Boost.Beast.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstddef>

#include "netproto/AsioAwait.h"

namespace netproto {

inline constexpr std::size_t kBodyReadBytes = std::size_t{1} << 20;

// As http::async_read_some into the parser's body (a buffer_body): returns once the parser took
// some bytes, its body's room is full (need_buffer) or the message is done; a connection that
// ends first is partial_message, as there. The read's expiry is the stream's, as set before.
template <class Stream, class Parser>
Completion ReadSomeBody(boost::asio::io_context& ioc, Stream& stream,
                        boost::beast::flat_buffer& buffer, Parser& parser) {
    namespace http = boost::beast::http;
    const auto ended = [](boost::system::error_code error) {
        Completion completion;
        completion.error = error;
        return completion;
    };
    for (;;) {
        if (buffer.size() > 0) {
            boost::system::error_code error;
            const std::size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (error != http::error::need_more) {
                return ended(error);
            }
        }
        if (parser.is_done()) {
            return ended({});
        }
        const std::size_t room = buffer.max_size() - buffer.size();
        if (room == 0) {
            return ended(http::error::buffer_overflow);
        }
        Completion read = Await(ioc, [&](auto handler) {
            stream.async_read_some(buffer.prepare(std::min(room, kBodyReadBytes)),
                                   std::move(handler));
        });
        if (read.error == boost::asio::error::eof) {
            boost::system::error_code error;
            parser.put_eof(error);
            if (!error && !parser.is_done()) {
                error = http::error::partial_message;
            }
            return ended(error);
        }
        if (read.error) {
            return read;
        }
        buffer.commit(read.bytes);
    }
}

}  // namespace netproto
