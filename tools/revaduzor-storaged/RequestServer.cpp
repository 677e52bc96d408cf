#include "RequestServer.h"

#include <boost/asio/socket_base.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "BodyReader.h"
#include "ChunkedAnswer.h"
#include "HealthEndpoint.h"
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

// The routes and the most body each takes: the storage service, and a user's usage.
struct Route {
    const char* target;
    const char* service;
    std::uint64_t DaemonOptions::*bodyLimit;
};
constexpr Route kRoutes[] = {{"DIZederad", "StorageSvc", &DaemonOptions::maxRequestBytes},
                             {netproto::kUsageTarget, netproto::kUsageService,
                              &DaemonOptions::maxRequestBytes}};
constexpr const Route* kUsageRoute = &kRoutes[1];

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

int StatusFor(netproto::AuthResult verdict) {
    // A user who filled its share of the replay cache is refused alone, and not for its key.
    return verdict == netproto::AuthResult::Throttled     ? 429
           : verdict == netproto::AuthResult::Unavailable ? 503
                                                          : 401;
}

}  // namespace

template <class Stream>
RequestServer<Stream>::RequestServer(ServerContext& context, BlockingIo& io, Stream& stream,
                                     beast::flat_buffer& buffer, Parser& parser,
                                     RequestRecord& record, Admit admit, bool mayKeepAlive)
    : context_(context),
      io_(io),
      stream_(stream),
      buffer_(buffer),
      parser_(parser),
      record_(record),
      admit_(std::move(admit)),
      mayKeepAlive_(mayKeepAlive),
      started_(Clock::now()) {}

template <class Stream>
void RequestServer<Stream>::Refuse(int status, const std::string& reason) {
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
    io_.Await([&](auto handler) {
        Transport(stream_).expires_after(std::chrono::milliseconds(context_.options.ioTimeoutMs));
        http::async_write(stream_, answer, std::move(handler));
    });
    record_.httpStatus = status;
    record_.note = reason;
}

template <class Stream>
void RequestServer<Stream>::RefuseUnreadable(const boost::system::error_code& error) {
    Refuse(400, "bad request: " + error.message());
}

template <class Stream>
bool RequestServer<Stream>::CheckHead(std::uint64_t& length, bool& streamed) {
    const auto& request = parser_.get();
    // Two lengths for one body is how requests are smuggled; the parser takes either.
    if (request.count(http::field::content_length) != 0 &&
        request.count(http::field::transfer_encoding) != 0) {
        Refuse(400, "bad request: both Content-Length and Transfer-Encoding");
        return false;
    }
    if (request.version() != 11) {
        Refuse(400, "bad request: HTTP/1.1 only");
        return false;
    }
    if (IsHealthPath(request.target())) {
        const HealthAnswer health =
            AnswerHealth(request.method(), request.target(), context_.stopping, context_.health);
        Refuse(health.status, health.text);
        record_.action = "healthz";
        record_.quiet = health.status == 200;
        return false;
    }
    if (request.method() != http::verb::post) {
        Refuse(405, "only POST");
        return false;
    }
    const Route* route = FindRoute(request.target());
    if (route == nullptr) {
        Refuse(404, "no such route");
        return false;
    }
    usageRoute_ = route == kUsageRoute;
    // A body of known length and digest, or a streamed one: chunked, its length signed in a
    // header and its digest in the trailer.
    streamed = request.count(http::field::transfer_encoding) != 0;
    if (streamed && !IsPlainChunked(request)) {
        Refuse(400, "bad request: a Transfer-Encoding other than chunked");
        return false;
    }
    if (streamed ? !netproto::ParseLength(Field(request, netproto::kBodyLengthHeader), length)
                 : !parser_.content_length()) {
        Refuse(411, streamed ? std::string("a streamed request needs its ") +
                                   netproto::kBodyLengthHeader
                             : "a Content-Length is required");
        return false;
    }
    if (!streamed) {
        length = *parser_.content_length();
    }
    if (length > context_.options.*route->bodyLimit) {
        Refuse(413, "request too large");
        return false;
    }
    return true;
}

template <class Stream>
bool RequestServer<Stream>::Authenticate(std::uint64_t length, bool streamed) {
    // Authenticated from the headers alone, before a byte of the body is read: the body's
    // length is signed, and its digest with it or, streamed, in the trailer; the key is the
    // one derived for the ids named.
    const auto& request = parser_.get();
    auth_.app = Field(request, netproto::kAppHeader);
    auth_.user = Field(request, netproto::kUserHeader);
    auth_.timestamp = Field(request, netproto::kTimestampHeader);
    auth_.nonce = Field(request, netproto::kNonceHeader);
    auth_.contentHash = Field(request, netproto::kContentHashHeader);
    auth_.signature = Field(request, netproto::kSignatureHeader);
    auth_.streamed = streamed;
    const netproto::AuthResult verdict =
        request.count(netproto::kAppHeader) == 0
            ? netproto::AuthResult::Missing
            : context_.verifier.Verify(std::string(request.method_string()),
                                       std::string(request.target()), length, auth_,
                                       static_cast<std::int64_t>(std::time(nullptr)), verified_);
    record_.authenticated = verdict == netproto::AuthResult::Accepted;
    if (verdict != netproto::AuthResult::Accepted) {
        Refuse(StatusFor(verdict), std::string("authentication: ") + netproto::ToString(verdict));
        record_.authRefusal = RefusalLabel(verdict);
        return false;
    }
    return true;
}

template <class Stream>
bool RequestServer<Stream>::TakeSlot() {
    const char* refusal = admit_();
    if (refusal != nullptr) {
        Refuse(503, refusal);
        record_.quiet = true;  // logged by the server, once a second a peer at most
        return false;
    }
    return true;
}

template <class Stream>
bool RequestServer<Stream>::ApplyFault(Fault& fault) {
    if (!context_.options.enableFaults) {
        return true;
    }
    std::string instruction = Field(parser_.get(), netproto::kFaultHeader);
    if (instruction.empty() && !context_.options.faultFile.empty()) {
        instruction = FirstLineOf(context_.options.faultFile);
    }
    if (!instruction.empty() && !ParseFault(instruction, fault)) {
        Refuse(400, "unknown fault instruction");
        return false;
    }
    if (fault.kind == Fault::Kind::Status) {
        Refuse(fault.status, "fault: status");
        return false;
    }
    if (fault.kind == Fault::Kind::Reset) {
        // Linger of zero: close sends a reset instead of an orderly end.
        io_.Run([this] {
            boost::system::error_code ignored;
            Transport(stream_).socket().set_option(net::socket_base::linger(true, 0), ignored);
            Transport(stream_).socket().close(ignored);
        });
        record_.note = "fault: reset";
        return false;
    }
    return true;
}

template <class Stream>
bool RequestServer<Stream>::Serve() {
    if (context_.stopping) {
        Refuse(503, "the daemon is stopping");
        return false;
    }
    std::uint64_t length = 0;
    bool streamed = false;
    Fault fault;
    if (!CheckHead(length, streamed) || !Authenticate(length, streamed) || !TakeSlot() ||
        !ApplyFault(fault)) {
        return false;
    }
    return RunStorage(length, streamed, fault);
}

template <class Stream>
bool RequestServer<Stream>::RunStorage(std::uint64_t length, bool streamed, const Fault& fault) {
    // The body goes to the storage service as it arrives, a piece at a time; it must keep
    // arriving at the minimum rate over the window, and in all after the first I/O time-out.
    const auto ioTimeout = std::chrono::milliseconds(context_.options.ioTimeoutMs);
    parser_.body_limit(length);
    const auto rate = std::max<std::uint64_t>(context_.options.minRateBytes, 1);
    const auto deadline = started_ + ioTimeout +
                          std::chrono::milliseconds(length / rate * 1000 + length % rate * 1000 / rate);
    typename BodyReader<Stream>::Voucher voucher;
    if (streamed) {
        voucher = [this](const std::string& bodyHash) {
            const auto& message = parser_.get();
            return message.count(netproto::kBodySignatureHeader) == 1 &&
                   netproto::ConstantTimeEqual(
                       netproto::SignBody(verified_.key, auth_.signature, bodyHash),
                       std::string(message[netproto::kBodySignatureHeader]));
        };
    } else {
        voucher = [this](const std::string& bodyHash) { return bodyHash == auth_.contentHash; };
    }
    BodyReader<Stream> body(io_, stream_, buffer_, parser_, length, std::move(voucher), ioTimeout,
                            deadline,
                            RateWindow(rate, std::chrono::milliseconds(context_.options.rateWindowMs)));
    // A client that offers the pieces form gets it; any other (older) client the whole form.
    const auto& request = parser_.get();
    const bool piecesOffered = request.count(netproto::kAnswerFormHeader) == 1 &&
                               Field(request, netproto::kAnswerFormHeader) ==
                                   netproto::kAnswerFormPieces;
    // Kept alive only once the whole request is read: nothing of it is left to be taken for
    // the next one.
    const bool wantsMore = mayKeepAlive_ && request.keep_alive();
    ChunkedAnswer<Stream> answer(io_, stream_, verified_.key, auth_.signature,
                                 piecesOffered ? netproto::AnswerForm::kPieces
                                               : netproto::AnswerForm::kWhole,
                                 fault, ioTimeout, context_.stopping,
                                 [&] { return wantsMore && parser_.is_done() && body.failure().empty(); });
    const bool answered =
        usageRoute_ && context_.usage != nullptr
            ? context_.usage->Handle(verified_.appId, verified_.userId, body, answer)
            : context_.storage.Handle(verified_.appId, verified_.userId, body, answer);
    record_.bytesIn = body.received();
    record_.action = answer.action();
    if (!answered) {
        if (body.tampered()) {
            Refuse(401, "authentication: the body's digest is not the signed one");
            record_.authRefusal = "body-digest";
        } else if (body.tooSlow()) {
            Refuse(408, body.failure());
        } else if (body.malformed()) {
            Refuse(400, "bad request: " + body.failure());
        } else {
            record_.note = body.failure().empty() ? "request body: not read" : body.failure();
        }
        return false;
    }
    return Finish(answer);
}

template <class Stream>
bool RequestServer<Stream>::Finish(ChunkedAnswer<Stream>& answer) {
    const bool complete = answer.Finish();
    record_.httpStatus = answer.headerSent() ? 200 : 0;
    record_.storageStatus = answer.storageStatus();
    record_.bytesOut = answer.bytesSent();
    if (!complete) {
        record_.note = answer.failure();
    }
    if (answer.cutShort()) {
        // The reply said 0, but the store failed it: logged and counted as the backend's error.
        record_.storageStatus = std::to_string(static_cast<int>(storagesvc::Status::storageFailure));
    }
    return complete && answer.keptAlive() && !context_.stopping;
}

template class RequestServer<PlainStream>;
template class RequestServer<TlsStream>;

}  // namespace storaged
