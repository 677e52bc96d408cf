#include "Connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <limits>

#include "BlockingIo.h"
#include "PeerKey.h"
#include "RequestServer.h"

namespace storaged {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;
// A refused client may still be sending; its bytes are read and dropped for this long, so
// that closing with unread data does not reset the connection before it read the refusal.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 1 << 20;

// The client closed or the daemon gave the connection up: there was no request to answer.
bool IsNoRequest(const boost::system::error_code& error) {
    // A TLS client that leaves without close_notify ends its stream just the same.
    return error == http::error::end_of_stream || error == net::error::eof ||
           error == net::error::operation_aborted || error == net::ssl::error::stream_truncated;
}

}  // namespace

Connection::Connection(ServerContext& context, ConnectionHost& host, ConnectionSlots::Id id,
                       net::ip::tcp::socket socket, std::string peer, std::string shown,
                       bool fromBalancer)
    : context_(context),
      host_(host),
      id_(id),
      peer_(std::move(peer)),
      fromBalancer_(fromBalancer),
      stream_(std::move(socket)),
      requestStart_(Clock::now()) {
    record_.peer = std::move(shown);
    if (context_.tls != nullptr) {
        tls_ = std::make_unique<TlsStream>(stream_, *context_.tls);
    }
}

void Connection::Start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Step(); });
}

void Connection::Interrupt() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->waiting_) {
            self->interrupted_ = true;
            self->stream_.cancel();
        }
    });
}

void Connection::Cut() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->stream_.socket().close(ignored);
    });
}

auto Connection::Resume() {
    return [self = shared_from_this()](boost::system::error_code error, auto&&... rest) {
        std::size_t bytes = 0;
        ((bytes = static_cast<std::size_t>(rest)), ...);
        self->Step(error, bytes);
    };
}

void Connection::StartHandshake() {
    // A client that connects and sends nothing is idle: a stop need not wait for it.
    waiting_ = true;
    stream_.expires_after(std::chrono::milliseconds(context_.options.handshakeTimeoutMs));
    tls_->async_handshake(net::ssl::stream_base::server, Resume());
}

void Connection::StartProxyRead() {
    waiting_ = true;
    stream_.expires_after(std::chrono::milliseconds(context_.options.headTimeoutMs));
    // Exactly the header: what follows is the client's own (a TLS handshake, a request).
    net::async_read(stream_, net::buffer(proxyHead_), Resume());
}

bool Connection::TakeClient(const boost::system::error_code& error) {
    ProxySource source;
    if (error || !ParseProxyRest(proxyHead_, proxyRest_, source)) {
        record_.note = error ? "no PROXY header: " + error.message() : "a PROXY header naming no client";
        Log(record_);
        return false;
    }
    if (!source.local) {
        peer_ = PeerKey(source.client.address());
        record_.peer = source.client.address().to_string() + ":" +
                       std::to_string(source.client.port());
    }
    if (const char* refusal = host_.open(id_, peer_)) {
        record_.note = refusal;
        Log(record_);
        return false;
    }
    return true;
}

bool Connection::StartHeadRead() {
    if (context_.stopping || requests_ >= context_.options.maxRequestsPerConnection) {
        return false;
    }
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The route decides the body's limit, once the header is read; Beast would otherwise apply
    // its own 1 MiB to the Content-Length already. (No limit as boost::none trips a comparison
    // with an empty optional in Boost 1.74, so the largest number stands for none.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    const std::string peer = record_.peer;
    record_ = RequestRecord();
    record_.peer = peer;
    headError_ = {};
    waiting_ = true;
    if (requests_ != 0) {
        requestStart_ = Clock::now();
        buffer_.shrink_to_fit();  // what the last body needed, an idle connection does not
    }
    // The first head is due soon after the connection; a kept-alive one may idle longer.
    stream_.expires_after(std::chrono::milliseconds(
        requests_ == 0 ? context_.options.headTimeoutMs : context_.options.idleTimeoutMs));
    if (tls_) {
        http::async_read_header(*tls_, buffer_, *parser_, Resume());
    } else {
        http::async_read_header(stream_, buffer_, *parser_, Resume());
    }
    return true;
}

void Connection::NoteHeadFailure(const boost::system::error_code& error) {
    // A kept-alive connection that goes quiet, or is closed, simply ends.
    if (IsNoRequest(error) || interrupted_ || requests_ != 0) {
        record_.note = "no request";
    } else if (error == beast::error::timeout) {
        record_.note = "no request before the time-out";
    } else {
        headError_ = error;  // answered by a worker, as any request is
    }
}

void Connection::HandOver() {
    ++requests_;
    net::post(host_.workers, [self = shared_from_this()] {
        if (self->tls_) {
            self->ServeOnWorker(*self->tls_);
        } else {
            self->ServeOnWorker(self->stream_);
        }
        net::post(self->stream_.get_executor(), [self] { self->Step(); });
    });
}

template <class Stream>
void Connection::ServeOnWorker(Stream& stream) {
    // Beast reads no more at a time than the buffer's free capacity, and at least 512 bytes:
    // without room reserved, a large body would take a system call per 512 bytes. Reserved
    // only now, so that a connection waiting for its head holds little memory.
    buffer_.reserve(kReadPiece);
    BlockingIo io(stream_.get_executor());
    RequestServer<Stream> server(
        context_, io, stream, buffer_, *parser_, record_,
        [this] { return TakeSlot(); },
        requests_ < context_.options.maxRequestsPerConnection);
    try {
        if (headError_) {
            server.RefuseUnreadable(headError_);
            keepAlive_ = false;
        } else {
            keepAlive_ = server.Serve();
        }
    } catch (const std::exception& error) {
        record_.note = std::string("failed: ") + error.what();
        keepAlive_ = false;
    }
    Log(record_);
}

const char* Connection::TakeSlot() {
    const char* refusal = host_.slots.Serve(id_);
    if (refusal != nullptr) {
        host_.refused(peer_, refusal);
    }
    return refusal;
}

void Connection::Log(const RequestRecord& record) {
    RequestRecord timed = record;
    const auto took = Clock::now() - requestStart_;
    timed.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    timed.microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    const bool nothing = record.httpStatus == 0 && record.bytesIn == 0 && record.note == "no request";
    if (!nothing && !record.quiet) {
        if (record.authenticated) {
            context_.log.Write(timed);
        } else {
            context_.log.WriteRefusal(timed);
        }
    }
    if (!nothing && context_.metrics != nullptr) {
        context_.metrics->Record(timed);
    }
}

void Connection::StartDrain() {
    boost::system::error_code ignored;
    stream_.socket().shutdown(net::socket_base::shutdown_send, ignored);
    sink_.resize(16 * 1024);
    drainUntil_ = Clock::now() + kDrainTime;
}

#include <boost/asio/yield.hpp>

void Connection::Step(boost::system::error_code error, std::size_t bytes) {
    reenter(this) {
        if (fromBalancer_) {
            yield StartProxyRead();
            if (!error && !ProxyRestLength(proxyHead_, bytes)) {
                error = net::error::invalid_argument;
            }
            if (!error) {
                proxyRest_.resize(bytes);
                yield net::async_read(stream_, net::buffer(proxyRest_), Resume());
            }
            waiting_ = false;
            if (!TakeClient(error)) {
                interrupted_ = true;  // closed at once, unanswered
            }
        }
        if (tls_ && !interrupted_) {
            yield StartHandshake();
            waiting_ = false;
            secured_ = !error;
            if (error) {
                // Plain HTTP to the TLS port ends here too: the connection is closed unanswered.
                record_.note = IsNoRequest(error) || interrupted_ ? "no request"
                               : error == beast::error::timeout
                                   ? "no request before the time-out"
                                   : "TLS handshake failed: " + error.message();
                Log(record_);
            }
        }
        while ((!tls_ || secured_) && !interrupted_ && stream_.socket().is_open()) {
            if (!StartHeadRead()) {
                break;
            }
            yield;
            waiting_ = false;
            if (error) {
                NoteHeadFailure(error);
                if (!headError_) {
                    Log(record_);
                    break;
                }
            }
            if (!host_.slots.HeadRead(id_)) {
                break;  // given up for a newer connection as the head came
            }
            yield HandOver();
            if (!keepAlive_) {
                break;
            }
            host_.slots.Idle(id_);
        }
        if (secured_ && !interrupted_ && stream_.socket().is_open()) {
            // The close_notify, and the client's, within the drain time; the raw drain then
            // takes whatever else is still coming.
            stream_.expires_after(kDrainTime);
            yield tls_->async_shutdown(Resume());
        }
        if (!interrupted_ && stream_.socket().is_open()) {
            StartDrain();
            do {
                stream_.expires_at(drainUntil_);
                yield stream_.async_read_some(net::buffer(sink_), Resume());
                drained_ += bytes;
            } while (!error && drained_ < kDrainBytes && Clock::now() < drainUntil_);
        }
        boost::system::error_code ignored;
        stream_.socket().close(ignored);
        host_.ended(id_);
    }
}

#include <boost/asio/unyield.hpp>

}  // namespace storaged
