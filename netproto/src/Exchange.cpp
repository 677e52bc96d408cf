#include "netproto/Exchange.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "netproto/AnswerHasher.h"
#include "netproto/AsioAwait.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/ReadSomeBody.h"
#include "netproto/TrailingHasher.h"
#include "netproto/TlsClient.h"
#include "TlsStream.h"

namespace netproto {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

const char* ToString(ExchangeError error) {
    switch (error) {
    case ExchangeError::None: return "ok";
    case ExchangeError::TimedOut: return "timed out";
    case ExchangeError::CantConnect: return "can't connect";
    case ExchangeError::ConnectionLost: return "connection lost";
    case ExchangeError::AuthenticationRefused: return "authentication refused";
    case ExchangeError::UnreadableAnswer: return "unreadable answer";
    case ExchangeError::AnswerCutShort: return "answer cut short";
    case ExchangeError::HttpError: return "HTTP error";
    case ExchangeError::Stopped: return "stopped";
    case ExchangeError::BadArguments: return "bad arguments";
    case ExchangeError::CertificateNotVerified: return "certificate not verified";
    case ExchangeError::TlsUnavailable: return "TLS unavailable";
    }
    return "unknown";
}

void ExchangeCancel::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (abort_) {
        abort_();
    }
}

bool ExchangeCancel::cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void ExchangeCancel::SetAbort(std::function<void()> abort) {
    std::lock_guard<std::mutex> lock(mutex_);
    abort_ = std::move(abort);
}

namespace {

bool Cancelled(const ExchangeOptions& options) {
    return options.cancel != nullptr && options.cancel->cancelled();
}

// While it lives, a Cancel closes the exchange's socket on the exchange's own thread (the only
// one that may touch it): posting to the I/O context is safe from any thread.
class AbortOnCancel {
public:
    AbortOnCancel(const ExchangeOptions& options, net::io_context& ioc, beast::tcp_stream& stream)
        : cancel_(options.cancel) {
        if (cancel_ != nullptr) {
            cancel_->SetAbort([&ioc, &stream] {
                net::post(ioc, [&stream] {
                    error_code ignored;
                    stream.socket().close(ignored);
                });
            });
        }
    }
    ~AbortOnCancel() {
        if (cancel_ != nullptr) {
            cancel_->SetAbort(nullptr);
        }
    }
    AbortOnCancel(const AbortOnCancel&) = delete;
    AbortOnCancel& operator=(const AbortOnCancel&) = delete;

private:
    ExchangeCancel* cancel_;
};

ExchangeResult Fail(ExchangeError error, std::string detail, int status = 0) {
    ExchangeResult result;
    result.error = error;
    result.httpStatus = status;
    result.detail = std::move(detail);
    return result;
}

// Retry-After as delta-seconds, at most a day; -1 for none, an HTTP date or anything else.
int RetryAfterSeconds(beast::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
        return -1;
    }
    const int seconds = std::stoi(std::string(text));
    return seconds <= 86400 ? seconds : -1;
}

// A failure after the connection was made.
ExchangeResult Classify(const error_code& error, const char* during) {
    const std::string detail = std::string(during) + ": " + error.message();
    if (error == beast::error::timeout) {
        return Fail(ExchangeError::TimedOut, detail);
    }
    if (error == http::error::end_of_stream || error == http::error::partial_message) {
        return Fail(ExchangeError::ConnectionLost, detail);
    }
    if (error.category() == http::make_error_code(http::error::bad_target).category()) {
        return Fail(ExchangeError::UnreadableAnswer, detail);
    }
    return Fail(ExchangeError::ConnectionLost, detail);
}

// How long refused connections are tried again: a daemon that is restarting listens again
// within it, and a closed port is reported at once rather than at the deadline.
constexpr auto kRefusedRetries = std::chrono::seconds(1);

// Connects before the deadline, trying again after a refused or failed attempt with pauses
// that double from 20 ms up to 500 ms; a refused one only within kRefusedRetries of the first
// attempt.
error_code Connect(net::io_context& ioc, beast::tcp_stream& stream, const Endpoint& endpoint,
                   Deadline deadline, const ExchangeOptions& options) {
    error_code last = net::error::timed_out;
    auto pause = std::chrono::milliseconds(20);
    const Clock::time_point refusedUntil = Clock::now() + kRefusedRetries;
    for (;;) {
        if (Cancelled(options)) {
            return net::error::operation_aborted;
        }
        if (Clock::now() >= deadline) {
            return last;
        }
        tcp::resolver::results_type endpoints;
        error_code error;
        const auto address = net::ip::make_address(endpoint.host, error);
        if (!error) {
            endpoints = tcp::resolver::results_type::create(tcp::endpoint(address, endpoint.port),
                                                            endpoint.host,
                                                            std::to_string(endpoint.port));
        } else {
            tcp::resolver resolver(ioc);
            endpoints = resolver.resolve(endpoint.host, std::to_string(endpoint.port), error);
        }
        if (!error) {
            stream.expires_at(deadline);
            const Completion connected = Await(ioc, [&](auto handler) {
                stream.async_connect(endpoints, std::move(handler));
            });
            if (!connected.error) {
                // Each exchange writes what it has at once; small writes must not wait on ACKs.
                stream.socket().set_option(tcp::no_delay(true), error);
                return {};
            }
            error = connected.error;
        }
        last = error;
        // A name the resolver says does not exist won't come to exist by trying again.
        if (error == net::error::host_not_found || error == net::error::no_data) {
            return last;
        }
        // No time left for another try after the pause: the refusal is the answer, given
        // before the deadline so that a caller's own time-out doesn't hide it.
        if (deadline - Clock::now() <= pause) {
            return last;
        }
        if (error == net::error::connection_refused && Clock::now() + pause > refusedUntil) {
            return last;  // nothing listens there
        }
        // In short steps, so that a cancel is seen soon.
        const auto wake = Clock::now() + pause;
        while (Clock::now() < wake && !Cancelled(options)) {
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10),
                                                                  wake - Clock::now()));
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(500));
    }
}

beast::tcp_stream& Transport(beast::tcp_stream& stream) { return stream; }
beast::tcp_stream& Transport(TlsStream& stream) { return stream.transport(); }

// Ends the connection once the answer is in; its errors no longer matter.
void Close(net::io_context&, beast::tcp_stream& stream, Deadline) {
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}
void Close(net::io_context& ioc, TlsStream& stream, Deadline deadline) {
    // The close_notify, waiting briefly for the daemon's own.
    stream.transport().expires_at(std::min(deadline, Clock::now() + std::chrono::seconds(1)));
    Await(ioc, [&](auto handler) { stream.client().AsyncShutdown(std::move(handler)); });
    Close(ioc, stream.transport(), deadline);
}

// The body in chunks straight from the caller's bytes, hashed on another thread as they go, and
// then the trailer that signs its digest: the digest costs no pass of its own before the
// request can start.
constexpr std::size_t kBodyChunkBytes = std::size_t{1} << 20;

template <class Stream>
Completion SendStreamedBody(net::io_context& ioc, Stream& stream, const Secret& secret,
                            const std::string& signature, const unsigned char* body,
                            std::size_t length, Deadline deadline) {
    beast::tcp_stream& transport = Transport(stream);
    TrailingHasher hash;
    for (std::size_t at = 0; at < length; at += kBodyChunkBytes) {
        const std::size_t piece = std::min(length - at, kBodyChunkBytes);
        hash.Add(body + at, piece);
        transport.expires_at(deadline);
        const Completion sent = Await(ioc, [&](auto handler) {
            net::async_write(stream, http::make_chunk(net::const_buffer(body + at, piece)),
                             std::move(handler));
        });
        if (sent.error) {
            return sent;
        }
    }
    http::fields trailer;
    trailer.set(kBodySignatureHeader, SignBody(secret, signature, Hex(hash.Finish())));
    transport.expires_at(deadline);
    return Await(ioc, [&](auto handler) {
        net::async_write(stream, http::make_chunk_last(trailer), std::move(handler));
    });
}

// The request and its answer over a connected stream, plain or TLS: one code path for both.
template <class Stream>
ExchangeResult Talk(net::io_context& ioc, Stream& stream, http::request<http::empty_body>& request,
                    const Secret& secret, const std::string& signature, const unsigned char* body,
                    std::size_t length, Deadline deadline, const BytesHandler& onBytes,
                    const ExchangeOptions& options) {
    beast::tcp_stream& transport = Transport(stream);
    // From here on the request may reach the daemon: it is never sent again.
    http::request_serializer<http::empty_body> serializer{request};
    transport.expires_at(deadline);
    Completion sent = Await(ioc, [&](auto handler) {
        http::async_write_header(stream, serializer, std::move(handler));
    });
    if (!sent.error) {
        sent = SendStreamedBody(ioc, stream, secret, signature, body, length, deadline);
    }
    if (sent.error == beast::error::timeout) {
        return Fail(ExchangeError::TimedOut, "send: " + sent.error.message());
    }
    // A daemon that refuses a request early may close before taking the whole body; its
    // answer still says why, so a failed send goes on to read it.

    // Bounded, so that a chunk's size line or a trailer that never ends can't grow it without
    // end. Beast reads no more at a time than its free capacity (at least 512 bytes).
    beast::flat_buffer buffer{options.partBytes + (std::size_t{1} << 20)};
    buffer.reserve(options.partBytes);
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(options.maxAnswerBytes);
    transport.expires_at(deadline);
    const Completion head = Await(ioc, [&](auto handler) {
        http::async_read_header(stream, buffer, parser, std::move(handler));
    });
    if (head.error) {
        if (sent.error) {
            return Classify(sent.error, "send");
        }
        return Classify(head.error, "read header");
    }
    const int status = static_cast<int>(parser.get().result_int());
    if (status == 401) {
        return Fail(ExchangeError::AuthenticationRefused, "the daemon refused the signature",
                    status);
    }
    if (status != 200) {
        ExchangeResult refused = Fail(ExchangeError::HttpError, "status " + std::to_string(status),
                                      status);
        refused.retryAfterSeconds = RetryAfterSeconds(parser.get()[http::field::retry_after]);
        return refused;
    }
    if (sent.error) {
        return Classify(sent.error, "send");
    }
    if (!parser.chunked()) {
        return Fail(ExchangeError::UnreadableAnswer, "answer without trailer", status);
    }
    const auto& answerHead = parser.get();
    const auto forms = answerHead.count(kAnswerFormHeader);
    if (forms > 1 || (forms == 1 && answerHead[kAnswerFormHeader] != kAnswerFormPieces)) {
        return Fail(ExchangeError::UnreadableAnswer, "unknown answer form", status);
    }
    const AnswerForm form = forms == 1 ? AnswerForm::kPieces : AnswerForm::kWhole;

    // Without an answer space the body goes through a part of the exchange's own, which each
    // read reuses.
    AnswerSpace* const space = options.answerSpace;
    std::vector<unsigned char> part(space != nullptr ? 0 : options.partBytes);
    AnswerHasher answerHash(form);
    const auto keeps = [space] { return space != nullptr && space->Keeps(); };
    while (!parser.is_done()) {
        std::size_t room = part.size();
        unsigned char* into = part.data();
        if (!keeps()) {
            answerHash.CatchUp();
        }
        if (space != nullptr) {
            into = space->Room(room);
            if (into == nullptr || room == 0) {
                return Fail(ExchangeError::Stopped, "the receiver stopped", status);
            }
        }
        parser.get().body().data = into;
        parser.get().body().size = room;
        transport.expires_at(deadline);
        Completion read = ReadSomeBody(ioc, stream, buffer, parser);
        if (read.error == http::error::need_buffer) {
            read.error = {};
        }
        const std::size_t received = room - parser.get().body().size;
        answerHash.Add(into, received);
        if (!keeps()) {
            answerHash.CatchUp();
        }
        const bool taken = space != nullptr ? space->Filled(received)
                                            : received == 0 || onBytes(into, received);
        if (!taken) {
            return Fail(ExchangeError::Stopped, "the receiver stopped", status);
        }
        if (read.error) {
            ExchangeResult failed = Classify(read.error, "read body");
            failed.httpStatus = status;
            return failed;
        }
    }

    // The trailer's fields join the header's; one signature, matching, or the answer is void.
    const auto& answer = parser.get();
    if (answer.count(kAnswerFailedHeader) != 0) {
        // Unsigned: it can only void an answer, as cutting the connection could.
        return Fail(ExchangeError::AnswerCutShort,
                    "the daemon could not send the whole answer (" +
                        std::string(answer[kAnswerFailedHeader]) + ")",
                    status);
    }
    if (answer.count(kSignatureHeader) != 1) {
        return Fail(ExchangeError::UnreadableAnswer, "no single answer signature", status);
    }
    const std::string expected =
        SignAnswer(secret, signature, status, Hex(answerHash.Finish()), form);
    const auto received = answer[kSignatureHeader];
    if (!ConstantTimeEqual(expected, std::string_view(received.data(), received.size()))) {
        return Fail(ExchangeError::UnreadableAnswer, "the answer signature does not match", status);
    }

    Close(ioc, stream, deadline);
    ExchangeResult done;
    done.httpStatus = status;
    return done;
}

ExchangeResult ExchangeOnce(const Endpoint& endpoint, const Secret& secret,
                            const std::string& appId, const std::string& userId, const std::string& target,
                            const std::string& service, const unsigned char* body,
                            std::size_t length, Deadline deadline, const BytesHandler& onBytes,
                            const ExchangeOptions& options) {
    // Ids too long for the store still go: the daemon answers them as the store would.
    if (secret.empty() || !IsServiceName(target) || !IsServiceName(service) || userId.empty() ||
        (body == nullptr && length != 0) || options.partBytes == 0) {
        return Fail(ExchangeError::BadArguments, "empty key, user or part size, or a bad name");
    }

    RequestFields fields;
    fields.method = "POST";
    fields.path = RequestPath(target, service);
    fields.app = EncodeId(appId);
    fields.user = EncodeId(userId);
    fields.timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    fields.nonce = NewNonce();
    fields.contentLength = std::to_string(length);
    fields.streamed = true;
    const std::string signature = SignRequest(secret, fields);

    http::request<http::empty_body> request{http::verb::post, fields.path, 11};
    request.set(http::field::host, endpoint.host + ":" + std::to_string(endpoint.port));
    request.set(http::field::content_type, "application/octet-stream");
    request.set(http::field::connection, "close");
    request.set(kAppHeader, fields.app);
    request.set(kUserHeader, fields.user);
    request.set(kTimestampHeader, fields.timestamp);
    request.set(kNonceHeader, fields.nonce);
    request.set(kBodyLengthHeader, fields.contentLength);
    request.set(kSignatureHeader, signature);
    // A daemon that knows the pieces form answers in it; an older one answers in the whole.
    request.set(kAnswerFormHeader, kAnswerFormPieces);
    for (const auto& header : options.extraHeaders) {
        request.insert(header.first, header.second);
    }
    // The body follows the header in chunks of the caller's bytes, without a copy.
    request.set(http::field::transfer_encoding, "chunked");
    request.set(http::field::trailer, kBodySignatureHeader);

    if (Cancelled(options)) {
        return Fail(ExchangeError::Stopped, "cancelled");
    }
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    std::unique_ptr<TlsClient> tls;
    if (endpoint.tls) {
        std::string why;
        tls = MakeTlsClient(stream, options.caFile, why);
        if (!tls) {
            return Fail(ExchangeError::TlsUnavailable, why);
        }
    }
    const AbortOnCancel abortOnCancel(options, ioc, stream);
    if (const error_code error = Connect(ioc, stream, endpoint, deadline, options)) {
        if (Cancelled(options)) {
            return Fail(ExchangeError::Stopped, "cancelled");
        }
        // The deadline passed before a connection was made: the request timed out, whether it
        // was tried or not.
        if (error == net::error::timed_out || error == beast::error::timeout) {
            return Fail(ExchangeError::TimedOut, "connect: " + error.message());
        }
        if (error == net::error::host_not_found || error == net::error::no_data) {
            return Fail(ExchangeError::CantConnect, "the host name '" + endpoint.host +
                                                        "' could not be resolved: " +
                                                        error.message());
        }
        return Fail(ExchangeError::CantConnect, "connect: " + error.message());
    }
    if (!tls) {
        return Talk(ioc, stream, request, secret, signature, body, length, deadline, onBytes,
                    options);
    }

    // The certificate is verified before any byte of the request goes out.
    stream.expires_at(deadline);
    const Completion handshake = Await(ioc, [&](auto handler) {
        tls->AsyncHandshake(endpoint.host, std::move(handler));
    });
    if (handshake.error == CertificateNotVerified()) {
        return Fail(ExchangeError::CertificateNotVerified, "TLS: " + tls->detail());
    }
    if (handshake.error) {
        const std::string detail = tls->detail().empty() ? handshake.error.message() : tls->detail();
        if (handshake.error == beast::error::timeout) {
            return Fail(ExchangeError::TimedOut, "TLS handshake: " + detail);
        }
        if (handshake.error == net::error::eof || handshake.error == net::error::connection_reset) {
            return Fail(ExchangeError::CantConnect,
                        "TLS handshake: the daemon closed the connection; it may take no TLS "
                        "version or cipher this client offers (" + detail + ")");
        }
        return Fail(ExchangeError::CantConnect, "TLS handshake: " + detail);
    }
    TlsStream secured(stream, *tls);
    return Talk(ioc, secured, request, secret, signature, body, length, deadline, onBytes,
                options);
}

}  // namespace

ExchangeResult Exchange(const Endpoint& endpoint, const Secret& key, const std::string& appId,
                        const std::string& userId, const std::string& target,
                        const std::string& service, const unsigned char* body, std::size_t length,
                        Deadline deadline, const BytesHandler& onBytes,
                        const ExchangeOptions& options) {
    try {
        ExchangeResult result = ExchangeOnce(endpoint, key, appId, userId, target, service, body,
                                             length, deadline, onBytes, options);
        // A cancel shows as whatever failure closing the socket caused; it is reported as such.
        if (!result.ok() && Cancelled(options)) {
            result.error = ExchangeError::Stopped;
            result.detail = "cancelled (" + result.detail + ")";
        }
        return result;
    } catch (const std::exception& error) {
        return Fail(ExchangeError::ConnectionLost, std::string("failed: ") + error.what());
    }
}

}  // namespace netproto
