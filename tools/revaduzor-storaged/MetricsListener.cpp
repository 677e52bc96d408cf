/*
 * Serves the metrics page over HTTP from one background thread. Listen opens the port, Start
 * queues the first accept and runs the context, and each accepted socket becomes a Scrape that
 * keeps itself alive through the shared pointer in its pending handler. Every handler runs on that
 * single thread, so the count of open scrapes needs no lock. Listen has to succeed before Start,
 * or the first accept finds a closed acceptor and the thread ends.
 */
#include "MetricsListener.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <memory>

#include "Listen.h"

namespace storaged {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// A scrape that takes longer than this is dropped; the next one comes soon.
constexpr auto kScrapeTimeout = std::chrono::seconds(5);
// After a failed accept (out of descriptors): the listener tries again this much later.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

}  // namespace

MetricsListener::MetricsListener(const Metrics& metrics)
    : metrics_(metrics), acceptor_(ioc_), pause_(ioc_) {}

// Stopping makes run() return without waiting for open scrapes, so the join is short. Handlers
// still pending are destroyed with the context, which also frees the scrapes they hold. The thread
// is not joinable when Start was never called.
MetricsListener::~MetricsListener() {
    ioc_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool MetricsListener::Listen(const std::string& where, std::string& error) {
    // The last colon splits address from port, because an IPv6 address has colons of its own.
    const auto colon = where.rfind(':');
    boost::system::error_code failure;
    net::ip::address ip;
    // Starts out of range, so a port that is empty, too long or not all digits is refused by the
    // one check below.
    unsigned long port = 65536;
    if (colon != std::string::npos) {
        std::string host = where.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);  // [::1]:9100
        }
        // Takes numeric addresses only; a host name is not resolved and ends in the error below.
        ip = net::ip::make_address(host, failure);
        const std::string digits = where.substr(colon + 1);
        // At most five digits keeps stoul from overflowing; 99999 still parses and is refused by
        // the range check.
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            port = std::stoul(digits);
        }
    }
    if (colon == std::string::npos || failure || port > 65535) {
        error = "--metrics-listen " + where + ": not ADDRESS:PORT";
        return false;
    }
    const tcp::endpoint endpoint(ip, static_cast<std::uint16_t>(port));
    OpenAndListen(acceptor_, endpoint, failure);
    if (failure) {
        error = "can't listen for metrics on " + where + ": " + failure.message();
        return false;
    }
    // Read back from the socket, since with port 0 the number is known only after binding.
    port_ = acceptor_.local_endpoint().port();
    return true;
}

namespace {

// One scrape: the request read, the answer written, the connection closed; all on the
// listener's thread.
struct Scrape : std::enable_shared_from_this<Scrape> {
    // The count goes up here and down in the destructor, so a scrape is counted however it ends:
    // answered, failed or timed out.
    Scrape(tcp::socket socket, const Metrics& counters, std::size_t& open)
        : stream(std::move(socket)), metrics(counters), scrapes(open) {
        ++scrapes;
    }
    ~Scrape() { --scrapes; }
    Scrape(const Scrape&) = delete;
    Scrape& operator=(const Scrape&) = delete;

    void Read() {
        // The limits bound what one client can make the buffer hold: 8 KiB of header and no body.
        // A request beyond them fails the read and is closed without an answer.
        parser.header_limit(8 * 1024);
        parser.body_limit(0);
        stream.expires_after(kScrapeTimeout);
        http::async_read(stream, buffer, parser,
                         [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (!error) {
                                 self->Answer();
                             }
                         });
    }

    void Answer() {
        const auto& request = parser.get();
        answer.version(11);
        answer.set(http::field::connection, "close");
        // The path is compared whole and before the method, so a query string after /metrics gives
        // 404, and a POST to another path gives 404 rather than 405.
        if (request.target() != "/metrics") {
            answer.result(http::status::not_found);
            answer.set(http::field::content_type, "text/plain");
            answer.body() = "only /metrics\n";
        } else if (request.method() != http::verb::get) {
            answer.result(http::status::method_not_allowed);
            answer.set(http::field::content_type, "text/plain");
            answer.body() = "only GET\n";
        } else {
            answer.result(http::status::ok);
            answer.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            answer.body() = metrics.Render();
        }
        answer.prepare_payload();
        // Sets a new deadline, so the answer has its own five seconds whatever the read used up.
        stream.expires_after(kScrapeTimeout);
        http::async_write(stream, answer,
                          [self = shared_from_this()](boost::system::error_code, std::size_t) {
                              boost::system::error_code ignored;
                              self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                          });
    }

    beast::tcp_stream stream;
    const Metrics& metrics;
    std::size_t& scrapes;
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    http::response<http::string_body> answer;
};

}  // namespace

void MetricsListener::Accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // Ends the accept chain; queuing another accept on a closed acceptor would fail at once.
        if (error == net::error::operation_aborted || !acceptor_.is_open()) {
            return;  // closed
        }
        if (error) {
            // Out of descriptors or buffers: the client waits in the backlog meanwhile.
            pause_.expires_after(kAcceptPause);
            // Pausing avoids a busy loop, as an accept would keep failing while descriptors are
            // short.
            pause_.async_wait([this](boost::system::error_code cancelled) {
                if (!cancelled) {
                    Accept();
                }
            });
            return;
        }
        boost::system::error_code ignored;
        // With 16 open, the next socket is closed at once, and accepting goes on.
        if (scrapes_ >= kMaxScrapes) {
            socket.close(ignored);  // a scraper tries again at its next interval
        } else {
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Scrape>(std::move(socket), metrics_, scrapes_)->Read();
        }
        Accept();
    });
}

void MetricsListener::Start() {
    // Queued before the thread starts, because run() returns immediately when the context has no
    // work.
    Accept();
    thread_ = std::thread([this] { ioc_.run(); });
}

}  // namespace storaged
