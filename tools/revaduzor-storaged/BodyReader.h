// The request body as the storage service pulls it: read from the connection into the
// service's own buffer a piece at a time, hashed as it arrives, and vouched for only when its
// digest is the one the request signed. Each read ends at the I/O time-out, and no read starts
// after the request's deadline, so a trickle is cut off at most one I/O time-out after it.
// Written once for both streams (Streams.h). Used on the connection's thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "Streams.h"
#include "netproto/Crypto.h"
#include "storagesvc/StorageService.h"

namespace storaged {

template <class Stream>
class BodyReader final : public storagesvc::RequestSource {
public:
    using Clock = std::chrono::steady_clock;
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

    BodyReader(boost::asio::io_context& ioc, Stream& stream,
               boost::beast::flat_buffer& buffer, Parser& parser, std::uint64_t length,
               std::string signedHash, std::chrono::milliseconds ioTimeout,
               Clock::time_point deadline);

    std::uint64_t length() const override { return length_; }
    bool Read(unsigned char* buffer, std::size_t length) override;
    bool Vouch() override;

    std::uint64_t received() const { return received_; }
    // Why the body could not be read whole; empty while nothing failed.
    const std::string& failure() const { return failure_; }
    // True when the body stopped coming: a read's time-out or the request's deadline passed.
    bool tooSlow() const { return tooSlow_; }
    // True when the body arrived whole but its digest is not the signed one.
    bool tampered() const { return tampered_; }

private:
    boost::asio::io_context& ioc_;
    Stream& stream_;
    boost::beast::flat_buffer& buffer_;
    Parser& parser_;
    const std::uint64_t length_;
    const std::string signedHash_;
    const std::chrono::milliseconds ioTimeout_;
    const Clock::time_point deadline_;
    netproto::Sha256Hasher hash_;
    std::uint64_t received_ = 0;
    std::string failure_;
    bool tampered_ = false;
    bool vouched_ = false;
    bool tooSlow_ = false;
};

extern template class BodyReader<PlainStream>;
extern template class BodyReader<TlsStream>;

}  // namespace storaged
