#include "BodyReader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

#include "netproto/Crypto.h"

namespace storaged {

namespace http = boost::beast::http;

template <class Stream>
BodyReader<Stream>::BodyReader(BlockingIo& io, Stream& stream, boost::beast::flat_buffer& buffer,
                               Parser& parser, std::uint64_t length, Voucher voucher,
                               std::chrono::milliseconds ioTimeout, Clock::time_point deadline,
                               RateWindow rate)
    : io_(io),
      stream_(stream),
      buffer_(buffer),
      parser_(parser),
      length_(length),
      voucher_(std::move(voucher)),
      ioTimeout_(ioTimeout),
      deadline_(deadline),
      rate_(rate) {}

template <class Stream>
bool BodyReader<Stream>::ReadSome(unsigned char* into, std::size_t room, std::size_t& got) {
    got = 0;
    if (PastDeadline()) {
        return false;
    }
    parser_.get().body().data = into;
    parser_.get().body().size = room;
    // The deadline is checked between reads rather than made the read's expiry: an expiry
    // closes the socket, and the client should still read why it was cut off. A read that
    // brings nothing for longer than the rate's window has missed it all the same.
    const auto expiry = std::min<Clock::duration>(ioTimeout_, rate_.longestWait());
    const auto began = Clock::now();
    auto read = io_.Await([&](auto handler) {
        Transport(stream_).expires_after(expiry);
        http::async_read_some(stream_, buffer_, parser_, std::move(handler));
    });
    if (read.error == http::error::need_buffer) {
        read.error = {};
    }
    got = room - parser_.get().body().size;
    received_ += got;
    if (!read.error && !rate_.Kept(Clock::now() - began, got) && received_ < length_) {
        tooSlow_ = true;
        failure_ = "request body: too slow (the minimum rate was not kept)";
        return false;
    }
    if (read.error) {
        tooSlow_ = read.error == boost::beast::error::timeout;
        malformed_ = read.error.category() == http::make_error_code(http::error::bad_chunk).category() &&
                     read.error != http::error::partial_message &&
                     read.error != http::error::end_of_stream;
        failure_ = tooSlow_ ? "request body: nothing arrived within the I/O time-out"
                            : "request body: " + read.error.message();
        return false;
    }
    // A read begun in time may end up to an I/O time-out later: bytes that came after the
    // deadline make the body late, the last ones too, and a late body carries nothing out.
    return !PastDeadline();
}

template <class Stream>
bool BodyReader<Stream>::PastDeadline() {
    if (Clock::now() < deadline_) {
        return false;
    }
    tooSlow_ = true;
    failure_ = "request body: too slow (the minimum rate was not kept)";
    return true;
}

template <class Stream>
bool BodyReader<Stream>::Receive(unsigned char* buffer, std::size_t length) {
    if (!failure_.empty()) {
        return false;
    }
    for (std::size_t filled = 0; filled < length;) {
        // The message ended before the piece was full; without this check the loop would go on
        // reading a finished parser.
        if (parser_.is_done()) {
            malformed_ = true;
            failure_ = "request body: shorter than announced";
            return false;
        }
        std::size_t got = 0;
        const bool ok = ReadSome(buffer + filled, length - filled, got);
        filled += got;
        if (!ok) {
            return false;
        }
    }
    return true;
}

template <class Stream>
bool BodyReader<Stream>::Read(unsigned char* buffer, std::size_t length) {
    if (!Receive(buffer, length)) {
        return false;
    }
    // The caller's bytes are hashed before it has them back.
    hash_.Add(buffer, length);
    hash_.CatchUp();
    return true;
}

template <class Stream>
const unsigned char* BodyReader<Stream>::Borrow(std::size_t length) {
    std::vector<unsigned char>& piece = pieces_[nextPiece_];
    nextPiece_ ^= 1;
    // The other piece, lent last, may still be hashed; this one, lent before it, no longer.
    hash_.CatchUp(1);
    // Growing may move the bytes, so it must come after the wait for the hasher above. Buffers are
    // never shrunk, and a piece may be shorter than its buffer.
    if (piece.size() < length) {
        piece.resize(length);
    }
    if (!Receive(piece.data(), length)) {
        return nullptr;
    }
    hash_.Add(piece.data(), length);
    return piece.data();
}

template <class Stream>
bool BodyReader<Stream>::ReadToEnd() {
    // One byte of room is enough, since a single further body byte already proves the body too
    // long.
    unsigned char extra = 0;
    while (!parser_.is_done()) {
        std::size_t got = 0;
        if (!ReadSome(&extra, 1, got)) {
            return false;
        }
        if (got != 0) {
            malformed_ = true;
            failure_ = "request body: longer than announced";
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
    constexpr std::size_t kRestPiece = 64 * 1024;
    // With 200000 bytes announced and 65536 received, three more pieces follow: 65536, 65536 and
    // 3392 bytes.
    while (received_ < length_) {
        if (Borrow(static_cast<std::size_t>(std::min<std::uint64_t>(length_ - received_, kRestPiece))) ==
            nullptr) {
            return false;
        }
    }
    if (!ReadToEnd()) {
        return false;
    }
    // The voucher may need the trailer, so ReadToEnd has to come first. The verdict is kept in
    // tampered_ or vouched_, and later calls return it without finishing the hash again.
    tampered_ = !voucher_(netproto::Hex(hash_.Finish()));
    vouched_ = !tampered_;
    return vouched_;
}

// The member bodies are visible only here, so a further stream type needs a line here and its
// extern twin in the header.
template class BodyReader<PlainStream>;
template class BodyReader<TlsStream>;

}  // namespace storaged
