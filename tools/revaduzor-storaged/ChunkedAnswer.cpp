#include "ChunkedAnswer.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <boost/beast/core/buffers_cat.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "ReplyFrame.h"
#include "RequestLog.h"
#include "netproto/Protocol.h"

namespace storaged {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A chunk smaller than this waits, copied, for what follows it (the next chunk or the trailer)
// and goes out in one write with it: a small answer is one write from header to trailer, so
// its parts never wait on one another, with or without Nagle's algorithm.
constexpr std::size_t kHoldBelow = 16 * 1024;

}  // namespace

template <class Stream>
ChunkedAnswer<Stream>::ChunkedAnswer(BlockingIo& io, Stream& stream,
                                     const netproto::Secret& secret, std::string requestSignature,
                                     netproto::AnswerForm form, Fault fault,
                                     std::chrono::milliseconds ioTimeout,
                                     const std::atomic<bool>& stopping,
                                     std::function<bool()> mayKeepAlive)
    : io_(io),
      stream_(stream),
      secret_(secret),
      requestSignature_(std::move(requestSignature)),
      fault_(fault),
      ioTimeout_(ioTimeout),
      stopping_(stopping),
      mayKeepAlive_(std::move(mayKeepAlive)),
      hash_(form) {}

template <class Stream>
void ChunkedAnswer<Stream>::MakeHeader() {
    http::response<http::empty_body> head{http::status::ok, 11};
    head.set(http::field::content_type, "application/octet-stream");
    // A faulted answer never completes, so its connection is never reused.
    keptAlive_ = fault_.kind == Fault::Kind::None && !stopping_ && mayKeepAlive_ && mayKeepAlive_();
    if (!keptAlive_) {
        head.set(http::field::connection, "close");
    }
    head.set(http::field::trailer, std::string(netproto::kSignatureHeader) + ", " +
                                       netproto::kAnswerFailedHeader);
    if (hash_.form() == netproto::AnswerForm::kPieces) {
        head.set(netproto::kAnswerFormHeader, netproto::kAnswerFormPieces);
    }
    head.chunked(true);
    std::ostringstream text;
    text << head.base();
    held_ = text.str();  // goes out with the first chunk that is sent
    headerSent_ = true;
}

template <class Stream>
bool ChunkedAnswer<Stream>::Sent(const boost::system::error_code& error, std::size_t length,
                                 const char* what) {
    held_.clear();
    if (error) {
        if (failure_.empty()) {
            failure_ = what + error.message();
        }
        ended_ = true;
        return false;
    }
    sent_ += heldBytes_ + length;
    heldBytes_ = 0;
    return true;
}

template <class Stream>
bool ChunkedAnswer<Stream>::SendChunk(const unsigned char* bytes, std::size_t length) {
    if (length == 0) {
        return true;  // an empty chunk would end the body
    }
    // Hashed while it is sent; the store's piece is valid only during this call, so the hash
    // has caught up with it before the call returns.
    hash_.Add(bytes, length);
    if (length < kHoldBelow) {
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", length);
        held_ += size;
        held_.append(reinterpret_cast<const char*>(bytes), length);
        held_ += "\r\n";
        heldBytes_ += length;
        hash_.CatchUp();
        return true;
    }
    const auto done = io_.Await([&](auto handler) {
        Transport(stream_).expires_after(ioTimeout_);
        net::async_write(stream_,
                         beast::buffers_cat(net::buffer(held_),
                                            http::make_chunk(net::const_buffer(bytes, length))),
                         std::move(handler));
    });
    hash_.CatchUp();
    return Sent(done.error, length, "write: ");
}

template <class Stream>
bool ChunkedAnswer<Stream>::Flush() {
    if (held_.empty()) {
        return true;
    }
    const auto done = io_.Await([&](auto handler) {
        Transport(stream_).expires_after(ioTimeout_);
        net::async_write(stream_, net::buffer(held_), std::move(handler));
    });
    return Sent(done.error, 0, "write: ");
}

template <class Stream>
bool ChunkedAnswer<Stream>::TriggerStreamFault() {
    Flush();  // the N bytes go out before the fault
    ended_ = true;
    if (fault_.kind == Fault::Kind::StallAfter) {
        failure_ = "fault: stalled";
        // Nothing more is sent until the client gives up, the I/O time passes or the daemon
        // stops; the connection is then closed.
        const auto until = std::chrono::steady_clock::now() + ioTimeout_;
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        failure_ = "fault: stream broken";
    }
    io_.Run([this] {
        boost::system::error_code ignored;
        Transport(stream_).socket().close(ignored);
    });
    return false;
}

template <class Stream>
bool ChunkedAnswer<Stream>::Write(const unsigned char* bytes, std::size_t length) {
    if (ended_) {
        return false;
    }
    if (!headerSent_) {
        AnswerHead head = ReadAnswerHead(bytes, length);
        storageStatus_ = std::move(head.status);
        action_ = std::move(head.action);
        announced_ = head.announced;
        MakeHeader();
    }
    const bool streamFault =
        fault_.kind == Fault::Kind::BreakAfter || fault_.kind == Fault::Kind::StallAfter;
    if (streamFault && taken() + length >= fault_.bytes) {
        const auto before = static_cast<std::size_t>(fault_.bytes - taken());
        return SendChunk(bytes, before) && TriggerStreamFault();
    }
    return SendChunk(bytes, length);
}

template <class Stream>
bool ChunkedAnswer<Stream>::Finish() {
    if (ended_) {
        return false;
    }
    if (!headerSent_) {
        MakeHeader();
    }
    if (fault_.kind == Fault::Kind::BreakAfter || fault_.kind == Fault::Kind::StallAfter) {
        return TriggerStreamFault();  // an answer shorter than N still never completes
    }
    if (announced_ && taken() != *announced_) {
        // A read of the file failed after the header went out. Nothing is signed, so no
        // client takes what came for the whole file, and the trailer says why.
        cutShort_ = true;
        ended_ = true;
        failure_ = "answer cut short: the store gave " + std::to_string(taken()) + " of " +
                   std::to_string(*announced_) + " bytes";
        http::fields trailer;
        trailer.set(netproto::kAnswerFailedHeader, netproto::kAnswerFailedStorage);
        SendTrailer(trailer);
        return false;
    }
    std::string signature = netproto::SignAnswer(secret_, requestSignature_, 200,
                                                 netproto::Hex(hash_.Finish()), hash_.form());
    if (fault_.kind == Fault::Kind::BadSignature) {
        signature[0] = signature[0] == '0' ? '1' : '0';
    }
    http::fields trailer;
    trailer.set(netproto::kSignatureHeader, signature);
    return SendTrailer(trailer);
}

template <class Stream>
bool ChunkedAnswer<Stream>::SendTrailer(const http::fields& trailer) {
    const auto done = io_.Await([&](auto handler) {
        Transport(stream_).expires_after(ioTimeout_);
        net::async_write(stream_, beast::buffers_cat(net::buffer(held_), http::make_chunk_last(trailer)),
                         std::move(handler));
    });
    return Sent(done.error, 0, "write trailer: ");
}

// The templates are compiled here for these two streams; another stream type needs a line of its
// own.
template class ChunkedAnswer<PlainStream>;
template class ChunkedAnswer<TlsStream>;

}  // namespace storaged
