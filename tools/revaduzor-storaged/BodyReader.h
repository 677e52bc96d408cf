// The request body as the storage service pulls it: read from the connection a piece at a
// time, hashed as it arrives, and vouched for only when its digest is the signed one. A file's
// pieces are read into two buffers of the reader's own in turn and hashed on another thread,
// so that hashing one piece overlaps writing it to the store and receiving the next. Each read
// ends at the I/O time-out, no read starts after the request's deadline, and bytes that arrive
// after it fail the body, so a body that ends late is never vouched for; the minimum rate is
// also held over a sliding window as the body arrives (RateWindow), so a trickle is cut within
// a window whatever length it declared. Written once for both streams (Streams.h). Used on
// the worker thread that serves the request.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BlockingIo.h"
#include "RateWindow.h"
#include "Streams.h"
#include "netproto/TrailingHasher.h"
#include "storagesvc/StorageService.h"

namespace storaged {

template <class Stream>
class BodyReader final : public storagesvc::RequestSource {
public:
    using Clock = std::chrono::steady_clock;
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
    // Given the body's hex SHA-256 once it is in whole, with the message's trailer (if any)
    // read into the parser: whether that is the body the request vouched for.
    using Voucher = std::function<bool(const std::string& bodyHash)>;

    BodyReader(BlockingIo& io, Stream& stream, boost::beast::flat_buffer& buffer, Parser& parser,
               std::uint64_t length, Voucher voucher, std::chrono::milliseconds ioTimeout,
               Clock::time_point deadline, RateWindow rate);

    std::uint64_t length() const override { return length_; }
    bool Read(unsigned char* buffer, std::size_t length) override;
    const unsigned char* Borrow(std::size_t length) override;
    bool Vouch() override;
    Clock::time_point deadline() const override { return deadline_; }

    std::uint64_t received() const { return received_; }
    // Why the body could not be read whole; empty while nothing failed.
    const std::string& failure() const { return failure_; }
    // True when the body stopped coming: a read's time-out or the request's deadline passed.
    bool tooSlow() const { return tooSlow_; }
    // True when the body arrived whole but is not the one vouched for.
    bool tampered() const { return tampered_; }
    // True when the body is not as its header announced: shorter, longer, or bad chunks.
    bool malformed() const { return malformed_; }

private:
    // Receives exactly `length` further body bytes into buffer; unhashed.
    bool Receive(unsigned char* buffer, std::size_t length);
    // Reads what follows the body (a chunked body's end and its trailer); false when more
    // body came than announced, or the message did not end.
    bool ReadToEnd();
    bool ReadSome(unsigned char* into, std::size_t room, std::size_t& got);
    // True, with the body failed as too slow, once the request's deadline has passed.
    bool PastDeadline();

    BlockingIo& io_;
    Stream& stream_;
    boost::beast::flat_buffer& buffer_;
    Parser& parser_;
    const std::uint64_t length_;
    const Voucher voucher_;
    const std::chrono::milliseconds ioTimeout_;
    const Clock::time_point deadline_;
    RateWindow rate_;
    std::vector<unsigned char> pieces_[2];  // before hash_: hashed until hash_ is gone
    int nextPiece_ = 0;
    netproto::TrailingHasher hash_;
    std::uint64_t received_ = 0;
    std::string failure_;
    bool tampered_ = false;
    bool vouched_ = false;
    bool tooSlow_ = false;
    bool malformed_ = false;
};

extern template class BodyReader<PlainStream>;
extern template class BodyReader<TlsStream>;

}  // namespace storaged
