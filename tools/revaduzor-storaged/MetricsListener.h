// The metrics' own listener: answers GET /metrics with the text format, on a thread of its
// own, apart from the storage connections so a scrape is never queued behind them. Holds at
// most kMaxScrapes connections at once (more are closed unanswered), so idle clients can't use
// up the descriptors the storage connections need; when accepting fails it tries again after a
// pause.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "Metrics.h"

namespace storaged {

class MetricsListener {
public:
    static constexpr std::size_t kMaxScrapes = 16;

    explicit MetricsListener(const Metrics& metrics);
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    // `where` is ADDRESS:PORT (port 0: the system picks one); false with `error` set.
    bool Listen(const std::string& where, std::string& error);
    std::uint16_t port() const { return port_; }
    // Serves on its thread until destroyed.
    void Start();

private:
    void Accept();

    const Metrics& metrics_;
    std::size_t scrapes_ = 0;  // open now; on the listener's thread. Outlives the context's handlers
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace storaged
