// One accepted connection, as a stackless coroutine on the daemon's I/O threads (its strand
// keeps its steps in order): the TLS handshake when the daemon serves TLS, then request after
// request, each head read with its deadline and handed with the connection to a worker
// thread, which serves it (RequestServer); while the answer said the connection stays open
// and the cap on requests allows, the next head is awaited, up to the idle time-out; then the
// connection is closed gracefully. Waiting for a head costs no thread. Interrupt and Cut may
// be called from any thread.
#pragma once

#include <boost/asio/coroutine.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConnectionSlots.h"
#include "DaemonOptions.h"
#include "ProxyHeader.h"
#include "HealthEndpoint.h"
#include "UsageEndpoint.h"
#include "Metrics.h"
#include "RequestLog.h"
#include "Streams.h"
#include "netproto/RequestVerifier.h"
#include "storagesvc/StorageService.h"

namespace storaged {

// What every connection shares; owned by the server, which outlives its connections.
struct ServerContext {
    const DaemonOptions& options;
    netproto::RequestVerifier& verifier;
    storagesvc::StorageService& storage;
    RequestLog& log;
    std::atomic<bool>& stopping;  // set once, by the server, when the daemon stops
    // The certificate and key every connection is served TLS with; null for plain HTTP.
    boost::asio::ssl::context* tls = nullptr;
    Metrics* metrics = nullptr;            // counts every request when set
    const BackendProbe* health = nullptr;  // what GET /healthz asks; none: always healthy
    const UsageEndpoint* usage = nullptr;  // answers the usage route; none: the storage service does
};

// What the server lends its connections.
struct ConnectionHost {
    ConnectionSlots& slots;
    boost::asio::thread_pool& workers;  // where requests are served
    // Told once, from the connection's strand, when the connection has ended.
    std::function<void(ConnectionSlots::Id)> ended;
    // Takes a waiting slot for a connection whose client a balancer named: null when it has
    // one, otherwise why not.
    std::function<const char*(ConnectionSlots::Id, const std::string&)> open;
    // Told, from a worker, when a request found no serving slot: the peer and why.
    std::function<void(const std::string&, const char*)> refused;
};

class Connection : public std::enable_shared_from_this<Connection>, boost::asio::coroutine {
public:
    // The most a request's unparsed bytes may take at once: its header (16 KiB at most), and
    // then a read's worth of body with a chunk's size line or the trailer.
    static constexpr std::size_t kBufferLimit = 1024 * 1024;
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

    // `socket` is accepted, with the connection's strand as its executor; `peer` is what the
    // slots count it by, `shown` how the log names it. A connection from a balancer first
    // reads the header that names its client, and only then takes a slot, as that client.
    Connection(ServerContext& context, ConnectionHost& host, ConnectionSlots::Id id,
               boost::asio::ip::tcp::socket socket, std::string peer, std::string shown,
               bool fromBalancer = false);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Start();
    // From any thread: ends the connection if it is waiting for a request (for a stop, or
    // because its slot was given up). A request being served is left alone.
    void Interrupt();
    // From any thread: ends the connection whatever it is doing, for a stop whose grace is
    // over. Its reads and writes fail from then on.
    void Cut();

private:
    using Clock = std::chrono::steady_clock;

    void Step(boost::system::error_code error = {}, std::size_t bytes = 0);
    // A handler that takes the coroutine on to its next step.
    auto Resume();
    void StartHandshake();
    void StartProxyRead();
    // After the balancer's header: the client it names takes a slot; false when it can't.
    bool TakeClient(const boost::system::error_code& error);
    // False, with nothing started, when no further request is to be read.
    bool StartHeadRead();
    void NoteHeadFailure(const boost::system::error_code& error);
    // Hands the request to a worker, which resumes the coroutine when it has served it.
    void HandOver();
    template <class Stream>
    void ServeOnWorker(Stream& stream);
    // A serving slot for the request; null when it has one, otherwise why not.
    const char* TakeSlot();
    void Log(const RequestRecord& record);
    void StartDrain();

    ServerContext& context_;
    ConnectionHost& host_;
    const ConnectionSlots::Id id_;
    std::string peer_;
    const bool fromBalancer_;
    ProxyHead proxyHead_{};
    std::vector<unsigned char> proxyRest_;
    boost::beast::tcp_stream stream_;
    std::unique_ptr<TlsStream> tls_;  // over stream_ when the daemon serves TLS
    // Bounded: a chunk's size line or a trailer that never ends can't grow it without end.
    // Bytes a client sent ahead stay in it for its next request.
    boost::beast::flat_buffer buffer_{kBufferLimit};
    std::optional<Parser> parser_;  // a new one for every request
    RequestRecord record_;           // of the request being read or served
    Clock::time_point requestStart_;
    boost::system::error_code headError_;  // a head that could not be read, to be refused
    std::size_t requests_ = 0;
    bool waiting_ = false;      // for a handshake or a head; only on the strand
    bool interrupted_ = false;  // only on the strand
    bool keepAlive_ = false;    // set by the worker before it resumes the coroutine
    bool secured_ = false;      // the TLS handshake succeeded
    std::vector<unsigned char> sink_;  // what a closing connection drains
    std::size_t drained_ = 0;
    Clock::time_point drainUntil_;
};

}  // namespace storaged
