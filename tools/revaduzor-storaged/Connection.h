// One connection, one request: the TLS handshake when the daemon serves TLS, then read the
// request strictly, verify it, run it through the storage service, stream the answer in chunks
// with the signed trailer, close. One code path over the plain or the TLS stream. Runs on a
// thread of its own with its own I/O context; only Interrupt and Cut may be called from
// another thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "DaemonOptions.h"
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

class Connection {
public:
    // The most a request's unparsed bytes may take at once: its header (16 KiB at most), and
    // then a read's worth of body with a chunk's size line or the trailer.
    static constexpr std::size_t kBufferLimit = 1024 * 1024;

    explicit Connection(ServerContext& context);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::io_context& io() { return ioc_; }
    boost::beast::tcp_stream& stream() { return stream_; }

    // Serves the one request of the accepted connection, logs it and closes.
    void Run();
    // From any thread: ends the connection if it is still waiting for its request, so that a
    // stopping daemon need not wait for idle clients. A request being served is left alone.
    void Interrupt();
    // From any thread: ends the connection whatever it is doing, for a stop whose grace is
    // over. Its reads and writes fail from then on.
    void Cut();

    struct Exchange;  // the state of the request being served

private:
    // False, with the reason in the record, when the client did not complete a handshake.
    bool Handshake(RequestRecord& record);
    template <class Stream>
    void Serve(Stream& stream, RequestRecord& record);
    template <class Stream>
    void Refuse(Stream& stream, RequestRecord& record, int status, const std::string& reason);
    void CloseGracefully();

    ServerContext& context_;
    boost::asio::io_context ioc_;
    boost::beast::tcp_stream stream_;
    std::unique_ptr<TlsStream> tls_;  // over stream_, once the handshake succeeded
    // Bounded: a chunk's size line or a trailer that never ends can't grow it without end.
    boost::beast::flat_buffer buffer_{kBufferLimit};
    bool waiting_ = false;  // touched only on the connection's thread
};

}  // namespace storaged
