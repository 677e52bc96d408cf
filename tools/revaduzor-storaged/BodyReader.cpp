#include "BodyReader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <vector>

#include "netproto/AsioAwait.h"

namespace storaged {

namespace http = boost::beast::http;

template <class Stream>
BodyReader<Stream>::BodyReader(boost::asio::io_context& ioc, Stream& stream,
                               boost::beast::flat_buffer& buffer, Parser& parser,
                               std::uint64_t length, std::string signedHash,
                               std::chrono::milliseconds ioTimeout, Clock::time_point deadline)
    : ioc_(ioc),
      stream_(stream),
      buffer_(buffer),
      parser_(parser),
      length_(length),
      signedHash_(std::move(signedHash)),
      ioTimeout_(ioTimeout),
      deadline_(deadline) {}

template <class Stream>
bool BodyReader<Stream>::Read(unsigned char* buffer, std::size_t length) {
    if (!failure_.empty()) {
        return false;
    }
    std::size_t filled = 0;
    while (filled < length) {
        if (parser_.is_done()) {
            failure_ = "request body: shorter than the service read";
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline_) {
            tooSlow_ = true;
            failure_ = "request body: too slow (the minimum rate was not kept)";
            return false;
        }
        parser_.get().body().data = buffer + filled;
        parser_.get().body().size = length - filled;
        // The deadline is checked between reads rather than made the read's expiry: an expiry
        // closes the socket, and the client should still read why it was cut off.
        Transport(stream_).expires_after(ioTimeout_);
        auto read = netproto::Await(ioc_, [&](auto handler) {
            http::async_read_some(stream_, buffer_, parser_, std::move(handler));
        });
        if (read.error == http::error::need_buffer) {
            read.error = {};
        }
        const std::size_t got = length - filled - parser_.get().body().size;
        hash_.Update(buffer + filled, got);
        filled += got;
        received_ += got;
        if (read.error) {
            tooSlow_ = read.error == boost::beast::error::timeout;
            failure_ = tooSlow_ ? "request body: nothing arrived within the I/O time-out"
                                : "request body: " + read.error.message();
            return false;
        }
    }
    return true;
}

template <class Stream>
bool BodyReader<Stream>::Vouch() {
    if (!failure_.empty() || tampered_) {
        return false;
    }
    if (vouched_) {
        return true;
    }
    std::vector<unsigned char> rest(64 * 1024);
    while (received_ < length_) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(length_ - received_, rest.size()));
        if (!Read(rest.data(), piece)) {
            return false;
        }
    }
    tampered_ = netproto::Hex(hash_.Finish()) != signedHash_;
    vouched_ = !tampered_;
    return vouched_;
}

template class BodyReader<PlainStream>;
template class BodyReader<TlsStream>;

}  // namespace storaged
