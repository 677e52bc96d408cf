// The client side of the exchange protocol: one signed HTTP/1.1 POST to the daemon, the
// answer's bytes handed over as they arrive. This is what a command-service route calls.
// Exchange may be called from any number of threads at once; each call has its own
// connection and its own I/O context, and blocks its thread until it returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "netproto/Crypto.h"
#include "netproto/Secret.h"

namespace netproto {

struct Endpoint {
    std::string host = "127.0.0.1";  // an address or a name
    std::uint16_t port = 0;
    // TLS (https://host:port): the daemon's certificate and host name are verified before any
    // request byte is sent.
    bool tls = false;
};

using Clock = std::chrono::steady_clock;
// The moment by which the whole exchange, connection included, is over.
using Deadline = Clock::time_point;

// Only CantConnect, CertificateNotVerified and TlsUnavailable say for certain that the daemon
// never saw the request, and HttpError 429 and 503, which the daemon gives before carrying
// anything out; after any other failure it may have carried it out, so a caller must not send
// it again on its own.
enum class ExchangeError {
    None,
    TimedOut,               // the deadline passed after the connection was made
    CantConnect,            // no connection (or no TLS handshake) could be made before the deadline
    ConnectionLost,         // the connection closed or failed after the request went out
    AuthenticationRefused,  // the daemon answered 401
    UnreadableAnswer,       // bad HTTP, an answer too large, a bad or missing trailer signature
    AnswerCutShort,         // the daemon's trailer says it could not send the whole answer
    HttpError,              // any other status than 200; see httpStatus
    Stopped,                // the byte handler returned false, or the exchange was cancelled
    BadArguments,           // a target or service name that can't be sent, an empty key or id
    CertificateNotVerified, // TLS: the daemon's certificate chain or host name did not verify
    TlsUnavailable,         // TLS: the CA file can't be read, or this build has no TLS
};
const char* ToString(ExchangeError error);

struct ExchangeResult {
    ExchangeError error = ExchangeError::None;
    int httpStatus = 0;  // the status the daemon sent, when it sent one
    // Retry-After of a refusal (429, 503) in seconds; -1 when it had none in that form.
    int retryAfterSeconds = -1;
    std::string detail;  // for logs: what failed; never holds the secret
    bool ok() const { return error == ExchangeError::None; }
};

// Receives the answer body in order, one piece per call, on the calling thread. False stops
// the exchange (ExchangeError::Stopped). The bytes are valid only during the call.
using BytesHandler = std::function<bool(const unsigned char* bytes, std::size_t length)>;

// Ends an exchange in progress from another thread, for a task that was stopped. Cancel never
// waits: it marks the exchange and closes its blocked connect, read or write, and the
// exchange then returns ExchangeError::Stopped. An exchange started after Cancel ends at once.
// One per exchange; it must outlive the Exchange call.
class ExchangeCancel {
public:
    void Cancel();
    bool cancelled() const;

    // For Exchange itself: what Cancel runs while the exchange has a connection.
    void SetAbort(std::function<void()> abort);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;         // guarded by mutex_
    std::function<void()> abort_;    // guarded by mutex_
};

// Memory of the caller's that the answer body is read straight into, in place of a buffer of
// the exchange's handed to the BytesHandler: Room gives where the next bytes go and how many
// may (at least one; null stops the exchange), then Filled says how many were put there (0 is
// allowed; false stops the exchange). The same caveat holds: the bytes are void unless the
// result is ok().
//
// The exchange hashes the body behind its receiving: what earlier rooms hold must stay as it
// is while Keeps says so (true when the next Room or Filled call neither moves nor releases
// the memory of any room given before); when it says false the exchange first finishes
// reading what it received.
class AnswerSpace {
public:
    virtual unsigned char* Room(std::size_t& size) = 0;
    virtual bool Filled(std::size_t length) = 0;
    virtual bool Keeps() const = 0;

protected:
    ~AnswerSpace() = default;
};

struct ExchangeOptions {
    // Sent as they are, after the protocol's own headers; tests put fault instructions here.
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    // An answer body above this size is refused as unreadable.
    std::uint64_t maxAnswerBytes = 1ull << 30;
    // The most bytes one handler call receives.
    std::size_t partBytes = 64 * 1024;
    // Lets another thread end the exchange; none when null.
    ExchangeCancel* cancel = nullptr;
    // Over TLS: the CA certificate (PEM) that alone is trusted; the system's store when empty.
    std::string caFile;
    // Where the answer body goes when set; the BytesHandler is not called then.
    AnswerSpace* answerSpace = nullptr;
};

// Sends `body` (the framed request) to `target`/`service` for `appId` and `userId`, signed
// with `key`, the key issued to that user of that app (see DeriveUserKey), and reads the
// answer. The body is streamed: hashed as it is sent and vouched for by a signed trailer.
// `body` must stay as it is until Exchange returns.
// A connection that can't be made is tried again, with growing pauses, until the deadline;
// once any request byte may have reached the daemon the request is never sent again. Every
// read and write ends at the deadline.
//
// The handler sees the answer's bytes before the trailer signature that vouches for them has
// arrived: a caller must treat what it received as void unless the result is ok().
ExchangeResult Exchange(const Endpoint& endpoint, const Secret& key, const std::string& appId,
                        const std::string& userId, const std::string& target, const std::string& service,
                        const unsigned char* body, std::size_t length, Deadline deadline,
                        const BytesHandler& onBytes, const ExchangeOptions& options = {});

}  // namespace netproto
