// A TlsClient as the asynchronous stream Beast reads and writes, so that Exchange runs the same
// code over TLS as over a plain tcp_stream. A read takes the first non-empty buffer of its
// sequence; a write gathers a sequence whose first buffer is small into one of up to 16 KiB,
// so that a header's many fields go out as one record rather than one record each. Used on
// the exchange's thread only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "netproto/TlsClient.h"

namespace netproto {

class TlsStream {
public:
    using executor_type = boost::asio::any_io_executor;

    TlsStream(boost::beast::tcp_stream& transport, TlsClient& client)
        : transport_(transport), client_(client) {}

    executor_type get_executor() { return transport_.get_executor(); }
    // The connection under the TLS, for expiry and closing.
    boost::beast::tcp_stream& transport() { return transport_; }
    TlsClient& client() { return client_; }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        client_.AsyncReadSome(First<boost::asio::mutable_buffer>(buffers),
                              Shared(std::forward<Handler>(handler)));
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        boost::asio::const_buffer first = First<boost::asio::const_buffer>(buffers);
        if (first.size() < kGather && boost::asio::buffer_size(buffers) > first.size()) {
            gathered_.resize(kGather);
            gathered_.resize(boost::asio::buffer_copy(boost::asio::buffer(gathered_), buffers));
            first = boost::asio::buffer(gathered_);
        }
        client_.AsyncWriteSome(first, Shared(std::forward<Handler>(handler)));
    }

private:
    template <class Buffer, class Buffers>
    static Buffer First(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const Buffer buffer(*it);
            if (buffer.size() != 0) {
                return buffer;
            }
        }
        return Buffer();
    }

    // Beast's operations are move-only; std::function wants a copy.
    template <class Handler>
    static TlsClient::Transferred Shared(Handler&& handler) {
        auto shared = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
        return [shared](boost::system::error_code error, std::size_t bytes) {
            std::move(*shared)(error, bytes);
        };
    }

    static constexpr std::size_t kGather = 16 * 1024;

    boost::beast::tcp_stream& transport_;
    TlsClient& client_;
    std::vector<unsigned char> gathered_;  // the write in progress, when it was gathered
};

}  // namespace netproto
