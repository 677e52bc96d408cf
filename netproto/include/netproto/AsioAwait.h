// Blocking use of asynchronous Asio operations, for netproto and the daemon: start one
// operation, run the I/O context on the calling thread until it completes. Asynchronous
// operations are used because only they honour beast::tcp_stream's expiry, which is how every
// read and write gets its deadline. Needs Boost.Asio; one thread per io_context.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace netproto {

struct Completion {
    boost::system::error_code error = boost::asio::error::would_block;
    std::size_t bytes = 0;
};

namespace detail {
inline void Take(Completion& completion, std::size_t bytes) { completion.bytes = bytes; }
template <class T>
void Take(Completion&, const T&) {}
}  // namespace detail

// `initiate(handler)` must start exactly one operation on `ioc` that completes `handler`.
template <class Initiate>
Completion Await(boost::asio::io_context& ioc, Initiate&& initiate) {
    Completion completion;
    bool done = false;
    initiate([&completion, &done](boost::system::error_code error, const auto&... rest) {
        completion.error = error;
        (detail::Take(completion, rest), ...);
        done = true;
    });
    ioc.restart();
    ioc.run();
    if (!done) {
        completion.error = boost::asio::error::operation_aborted;
    }
    return completion;
}

}  // namespace netproto
