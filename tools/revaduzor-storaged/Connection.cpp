#include "Connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "BodyReader.h"
#include "ChunkedAnswer.h"
#include "Fault.h"
#include "netproto/AsioAwait.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/UsageAnswer.h"
#include "storagesvc/Status.h"

namespace storaged {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;
// A refused client may still be sending; its bytes are read and dropped for this long, so
// that closing with unread data does not reset the connection before it read the refusal.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 1 << 20;

// The routes and the most body each takes: the storage service, and a user's usage.
struct Route {
    const char* target;
    const char* service;
    std::uint64_t DaemonOptions::*bodyLimit;
};
constexpr Route kRoutes[] = {{"DIZederad", "StorageSvc", &DaemonOptions::maxRequestBytes},
                             {netproto::kUsageTarget, netproto::kUsageService,
                              &DaemonOptions::maxRequestBytes}};

const Route* FindRoute(beast::string_view path) {
    for (const Route& route : kRoutes) {
        if (path == netproto::RequestPath(route.target, route.service)) {
            return &route;
        }
    }
    return nullptr;
}

// The file's first line without its line end; empty when it can't be read.
std::string FirstLineOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string Field(const http::request<http::buffer_body>& request, const char* name) {
    const auto found = request.find(name);
    return found == request.end() ? std::string() : std::string(found->value());
}

// One Transfer-Encoding, naming chunked alone: a coding the daemon would not undo is refused.
bool IsPlainChunked(const http::request<http::buffer_body>& request) {
    return request.count(http::field::transfer_encoding) == 1 &&
           beast::iequals(request[http::field::transfer_encoding], "chunked");
}

std::string Peer(beast::tcp_stream& stream) {
    boost::system::error_code error;
    const auto endpoint = stream.socket().remote_endpoint(error);
    return error ? std::string("?") : endpoint.address().to_string() + ":" +
                                          std::to_string(endpoint.port());
}

}  // namespace

Connection::Connection(ServerContext& context) : context_(context), stream_(ioc_) {
    // Beast reads no more at a time than the buffer's free capacity, and at least 512 bytes:
    // without room reserved, a large body would take a system call per 512 bytes.
    buffer_.reserve(kReadPiece);
}

void Connection::Interrupt() {
    net::post(ioc_, [this] {
        if (waiting_) {
            stream_.cancel();
        }
    });
}

void Connection::Cut() {
    net::post(ioc_, [this] {
        boost::system::error_code ignored;
        stream_.socket().close(ignored);
    });
}

void Connection::Run() {
    const auto start = Clock::now();
    RequestRecord record;
    record.peer = Peer(stream_);
    try {
        if (context_.tls == nullptr) {
            Serve(stream_, record);
        } else if (Handshake(record)) {
            Serve(*tls_, record);
        }
    } catch (const std::exception& error) {
        record.note = std::string("failed: ") + error.what();
    }
    const auto took = Clock::now() - start;
    record.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    record.microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    const bool nothing = record.httpStatus == 0 && record.bytesIn == 0 && record.note == "no request";
    if (!nothing && !record.quiet) {
        if (record.authenticated) {
            context_.log.Write(record);
        } else {
            context_.log.WriteRefusal(record);
        }
    }
    if (!nothing && context_.metrics != nullptr) {
        context_.metrics->Record(record);
    }
    CloseGracefully();
}

template <class Stream>
void Connection::Refuse(Stream& stream, RequestRecord& record, int status,
                        const std::string& reason) {
    http::response<http::string_body> answer{static_cast<http::status>(status), 11};
    answer.set(http::field::content_type, "text/plain");
    answer.set(http::field::connection, "close");
    if (status == 429 || status == 503) {
        // Refused before anything was carried out: a client may send it again after this
        // pause (a share of the replay cache frees as its oldest entries age; a stopping
        // daemon is soon back or replaced).
        answer.set(http::field::retry_after, "1");
    }
    answer.body() = reason + "\n";
    answer.prepare_payload();
    Transport(stream).expires_after(std::chrono::milliseconds(context_.options.ioTimeoutMs));
    netproto::Await(ioc_, [&](auto handler) { http::async_write(stream, answer, std::move(handler)); });
    record.httpStatus = status;
    record.note = reason;
}

bool Connection::Handshake(RequestRecord& record) {
    auto tls = std::make_unique<TlsStream>(stream_, *context_.tls);
    // A client that connects and sends nothing is idle: a stop need not wait for it.
    waiting_ = true;
    stream_.expires_after(std::chrono::milliseconds(context_.options.ioTimeoutMs));
    const auto done = netproto::Await(ioc_, [&](auto handler) {
        tls->async_handshake(net::ssl::stream_base::server, std::move(handler));
    });
    waiting_ = false;
    if (!done.error) {
        tls_ = std::move(tls);
        return true;
    }
    if (done.error == net::error::eof || done.error == net::error::operation_aborted ||
        done.error == net::ssl::error::stream_truncated) {
        record.note = "no request";
    } else if (done.error == beast::error::timeout) {
        record.note = "no request before the time-out";
    } else {
        // Plain HTTP to the TLS port ends here too: the connection is closed unanswered.
        record.note = "TLS handshake failed: " + done.error.message();
    }
    return false;
}

void Connection::CloseGracefully() {
    if (!stream_.socket().is_open()) {
        return;
    }
    boost::system::error_code ignored;
    if (tls_) {
        // The close_notify, and the client's, within the drain time; the raw drain then
        // takes whatever else is still coming.
        stream_.expires_after(kDrainTime);
        netproto::Await(ioc_, [&](auto handler) { tls_->async_shutdown(std::move(handler)); });
        if (!stream_.socket().is_open()) {
            return;
        }
    }
    stream_.socket().shutdown(net::socket_base::shutdown_send, ignored);
    std::vector<unsigned char> sink(16 * 1024);
    std::size_t drained = 0;
    const auto until = Clock::now() + kDrainTime;
    while (drained < kDrainBytes && Clock::now() < until) {
        stream_.expires_at(until);
        const auto read = netproto::Await(ioc_, [&](auto handler) {
            stream_.async_read_some(net::buffer(sink), std::move(handler));
        });
        if (read.error) {
            break;
        }
        drained += read.bytes;
    }
    stream_.socket().close(ignored);
}

template <class Stream>
void Connection::Serve(Stream& stream, RequestRecord& record) {
    const auto started = Clock::now();
    const auto ioTimeout = std::chrono::milliseconds(context_.options.ioTimeoutMs);
    // A new parser for every request: nothing of one request's parse reaches another.
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    // The route decides the body's limit, once the header is read; Beast would otherwise apply
    // its own 1 MiB to the Content-Length already. (No limit as boost::none trips a comparison
    // with an empty optional in Boost 1.74, so the largest number stands for none.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());

    if (context_.stopping) {
        Refuse(stream, record, 503, "the daemon is stopping");
        return;
    }
    waiting_ = true;
    Transport(stream).expires_after(ioTimeout);
    const auto head = netproto::Await(ioc_, [&](auto handler) {
        http::async_read_header(stream, buffer_, parser, std::move(handler));
    });
    waiting_ = false;
    if (head.error) {
        // A TLS client that leaves without close_notify ends its stream just the same.
        if (head.error == http::error::end_of_stream || head.error == net::error::operation_aborted ||
            head.error == net::ssl::error::stream_truncated) {
            record.note = "no request";
        } else if (head.error == beast::error::timeout) {
            record.note = "no request before the time-out";
        } else {
            Refuse(stream, record, 400, "bad request: " + head.error.message());
        }
        return;
    }

    const auto& request = parser.get();
    // Two lengths for one body is how requests are smuggled; the parser takes either.
    if (request.count(http::field::content_length) != 0 &&
        request.count(http::field::transfer_encoding) != 0) {
        Refuse(stream, record, 400, "bad request: both Content-Length and Transfer-Encoding");
        return;
    }
    if (request.version() != 11) {
        Refuse(stream, record, 400, "bad request: HTTP/1.1 only");
        return;
    }
    if (IsHealthPath(request.target())) {
        const HealthAnswer health =
            AnswerHealth(request.method(), request.target(), context_.stopping, context_.health);
        Refuse(stream, record, health.status, health.text);
        record.action = "healthz";
        record.quiet = health.status == 200;
        return;
    }
    if (request.method() != http::verb::post) {
        Refuse(stream, record, 405, "only POST");
        return;
    }
    const Route* route = FindRoute(request.target());
    if (route == nullptr) {
        Refuse(stream, record, 404, "no such route");
        return;
    }
    // A body of known length and digest, or a streamed one: chunked, its length signed in a
    // header and its digest in the trailer.
    const bool streamed = request.count(http::field::transfer_encoding) != 0;
    if (streamed && !IsPlainChunked(request)) {
        Refuse(stream, record, 400, "bad request: a Transfer-Encoding other than chunked");
        return;
    }
    std::uint64_t length = 0;
    if (streamed ? !netproto::ParseLength(Field(request, netproto::kBodyLengthHeader), length)
                 : !parser.content_length()) {
        Refuse(stream, record, 411,
               streamed ? std::string("a streamed request needs its ") +
                              netproto::kBodyLengthHeader
                        : "a Content-Length is required");
        return;
    }
    if (!streamed) {
        length = *parser.content_length();
    }
    if (length > context_.options.*route->bodyLimit) {
        Refuse(stream, record, 413, "request too large");
        return;
    }

    // Authenticated from the headers alone, before a byte of the body is read: the body's
    // length is signed, and its digest with it or, streamed, in the trailer; the key is the
    // one derived for the ids named.
    netproto::RequestAuthHeaders auth;
    auth.app = Field(request, netproto::kAppHeader);
    auth.user = Field(request, netproto::kUserHeader);
    auth.timestamp = Field(request, netproto::kTimestampHeader);
    auth.nonce = Field(request, netproto::kNonceHeader);
    auth.contentHash = Field(request, netproto::kContentHashHeader);
    auth.signature = Field(request, netproto::kSignatureHeader);
    auth.streamed = streamed;
    netproto::VerifiedRequest verified;
    const netproto::AuthResult verdict =
        request.count(netproto::kAppHeader) == 0
            ? netproto::AuthResult::Missing
            : context_.verifier.Verify(std::string(request.method_string()),
                                       std::string(request.target()), length, auth,
                                       static_cast<std::int64_t>(std::time(nullptr)), verified);
    record.authenticated = verdict == netproto::AuthResult::Accepted;
    if (verdict != netproto::AuthResult::Accepted) {
        // A user who filled its share of the replay cache is refused alone, and not for its key.
        Refuse(stream, record,
               verdict == netproto::AuthResult::Throttled     ? 429
               : verdict == netproto::AuthResult::Unavailable ? 503
                                                              : 401,
               std::string("authentication: ") + netproto::ToString(verdict));
        record.authRefusal = RefusalLabel(verdict);
        return;
    }

    Fault fault;
    if (context_.options.enableFaults) {
        std::string instruction = Field(request, netproto::kFaultHeader);
        if (instruction.empty() && !context_.options.faultFile.empty()) {
            instruction = FirstLineOf(context_.options.faultFile);
        }
        if (!instruction.empty() && !ParseFault(instruction, fault)) {
            Refuse(stream, record, 400, "unknown fault instruction");
            return;
        }
        if (fault.kind == Fault::Kind::Status) {
            Refuse(stream, record, fault.status, "fault: status");
            return;
        }
        if (fault.kind == Fault::Kind::Reset) {
            // Linger of zero: close sends a reset instead of an orderly end.
            boost::system::error_code ignored;
            Transport(stream).socket().set_option(net::socket_base::linger(true, 0), ignored);
            Transport(stream).socket().close(ignored);
            record.note = "fault: reset";
            return;
        }
    }

    // The body goes to the storage service as it arrives, a piece at a time; it must keep
    // arriving at the minimum rate after the first I/O time-out.
    parser.body_limit(length);
    const auto rate = std::max<std::uint64_t>(context_.options.minRateBytes, 1);
    const auto deadline = started + ioTimeout +
                          std::chrono::milliseconds(length / rate * 1000 + length % rate * 1000 / rate);
    typename BodyReader<Stream>::Voucher voucher;
    if (streamed) {
        voucher = [&parser, &verified, &auth](const std::string& bodyHash) {
            const auto& message = parser.get();
            return message.count(netproto::kBodySignatureHeader) == 1 &&
                   netproto::ConstantTimeEqual(
                       netproto::SignBody(verified.key, auth.signature, bodyHash),
                       std::string(message[netproto::kBodySignatureHeader]));
        };
    } else {
        voucher = [&auth](const std::string& bodyHash) { return bodyHash == auth.contentHash; };
    }
    BodyReader<Stream> body(ioc_, stream, buffer_, parser, length, std::move(voucher), ioTimeout,
                            deadline);
    // A client that offers the pieces form gets it; any other (older) client the whole form.
    const bool piecesOffered = request.count(netproto::kAnswerFormHeader) == 1 &&
                               Field(request, netproto::kAnswerFormHeader) ==
                                   netproto::kAnswerFormPieces;
    ChunkedAnswer<Stream> answer(ioc_, stream, verified.key, auth.signature,
                                 piecesOffered ? netproto::AnswerForm::kPieces
                                               : netproto::AnswerForm::kWhole,
                                 fault, ioTimeout, context_.stopping);
    const bool answered =
        route == &kRoutes[1] && context_.usage != nullptr
            ? context_.usage->Handle(verified.appId, verified.userId, body, answer)
            : context_.storage.Handle(verified.appId, verified.userId, body, answer);
    record.bytesIn = body.received();
    record.action = answer.action();
    if (!answered) {
        if (body.tampered()) {
            Refuse(stream, record, 401, "authentication: the body's digest is not the signed one");
            record.authRefusal = "body-digest";
        } else if (body.tooSlow()) {
            Refuse(stream, record, 408, body.failure());
        } else if (body.malformed()) {
            Refuse(stream, record, 400, "bad request: " + body.failure());
        } else {
            record.note = body.failure().empty() ? "request body: not read" : body.failure();
        }
        return;
    }
    const bool complete = answer.Finish();
    record.httpStatus = answer.headerSent() ? 200 : 0;
    record.storageStatus = answer.storageStatus();
    record.bytesOut = answer.bytesSent();
    if (!complete) {
        record.note = answer.failure();
    }
    if (answer.cutShort()) {
        // The reply said 0, but the store failed it: logged and counted as the backend's error.
        record.storageStatus = std::to_string(static_cast<int>(storagesvc::Status::storageFailure));
    }
}

}  // namespace storaged
