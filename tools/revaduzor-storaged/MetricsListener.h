// The metrics' own listener: answers GET /metrics with the text format, on a thread of its
// own, one small connection at a time, apart from the storage connections so a scrape is
// never queued behind them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <thread>

#include "Metrics.h"

namespace storaged {

class MetricsListener {
public:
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
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace storaged
