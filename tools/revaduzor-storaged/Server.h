// The daemon's front end: a listening socket, a thread per connection (up to a limit in all and
// one per peer address), and a clean stop on SIGTERM or SIGINT: no new connection is taken,
// idle ones are closed, requests in flight get the stop grace to finish and are then cut.
// Run blocks its thread until then.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "Connection.h"

namespace storaged {

class Server {
public:
    explicit Server(ServerContext& context);

    // Binds and listens; false with `error` set when that fails. Afterwards port() holds the
    // port actually bound.
    bool Listen(const std::string& address, std::uint16_t port, std::string& error);
    std::uint16_t port() const { return port_; }
    // Serves until a stop signal, then waits for the connections in flight.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    void Accept();
    // After a failed accept (out of descriptors, memory or buffers): logs why, at most once a
    // second, and accepts again after a pause that grows while failures go on.
    void AcceptLater(const std::string& why);
    // A connection served or given up: out of the sets and counts. Called with mutex_ held.
    void Forget(Connection* connection, const std::string& peer);
    // So that the count of refusals left out of the log is told once a flood ends.
    void FlushLogEverySecond();
    void Stop();
    // Whether a refused connection from `peer` is logged; at most once a second per peer.
    // Called with mutex_ held.
    bool ShouldLogRefusal(const std::string& peer, Clock::time_point now);

    ServerContext& context_;
    std::atomic<bool>& stopping_;
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    boost::asio::steady_timer acceptPause_;
    boost::asio::steady_timer logFlush_;
    Clock::duration acceptBackoff_{};  // 0 while accepting works
    Clock::time_point acceptFailureLogged_{};
    std::size_t acceptFailures_ = 0;  // since the last line that said so
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<Connection*> connections_;  // guarded by mutex_
    std::size_t threads_ = 0;            // guarded by mutex_; connection threads still running
    std::map<std::string, std::size_t> peers_;            // guarded by mutex_; connections per address
    std::map<std::string, Clock::time_point> lastRefusal_;  // guarded by mutex_
    Clock::time_point stopAt_;                            // guarded by mutex_
};

}  // namespace storaged
