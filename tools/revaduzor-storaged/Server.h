// The daemon's front end: a listening socket, a fixed pool of I/O threads that run every
// connection (Connection) and a bounded pool of worker threads that serve their requests, so
// that a slow store never holds up the I/O. Connection slots are kept by ConnectionSlots. A
// clean stop on SIGTERM or SIGINT: no new connection is taken, idle ones are closed, requests
// in flight get the stop grace to finish and are then cut. Run blocks its thread until then.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"
#include "ConnectionSlots.h"

namespace storaged {

class Server {
public:
    explicit Server(ServerContext& context);
    ~Server();

    // Binds and listens; false with `error` set when that fails. Afterwards port() holds the
    // port actually bound.
    bool Listen(const std::string& address, std::uint16_t port, std::string& error);
    std::uint16_t port() const { return port_; }
    // Serves until a stop signal, then waits for the connections in flight.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    // One of the I/O threads.
    void RunIo();
    void Accept();
    void Admit(boost::asio::ip::tcp::socket socket);
    // After a failed accept (out of descriptors, memory or buffers): logs why, at most once a
    // second, and accepts again after a pause that grows while failures go on.
    void AcceptLater(const std::string& why);
    // A waiting slot for connection `id` from `peer`, the oldest waiting ones given up for it
    // where needed; null when it has one, otherwise why not.
    const char* OpenSlot(ConnectionSlots::Id id, const std::string& peer);
    void LogRefusal(const std::string& peer, const char* refusal);
    // A connection has ended: out of the slots and the count.
    void Ended(ConnectionSlots::Id id);
    // So that the count of refusals left out of the log is told once a flood ends.
    void FlushLogEverySecond();
    void Stop();
    // Waits for the connections to end: within the stop grace, then cut.
    void AwaitConnections();
    // Whether a refused connection from `peer` is logged; at most once a second per peer.
    // Called with mutex_ held.
    bool ShouldLogRefusal(const std::string& peer, Clock::time_point now);

    ServerContext& context_;
    std::atomic<bool>& stopping_;
    boost::asio::io_context ioc_;
    boost::asio::thread_pool workers_;
    ConnectionSlots slots_;
    ConnectionHost host_;
    // The acceptor, its timers and the stop run on this strand, one step at a time.
    boost::asio::strand<boost::asio::io_context::executor_type> accepting_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    boost::asio::steady_timer acceptPause_;
    boost::asio::steady_timer logFlush_;
    Clock::duration acceptBackoff_{};  // 0 while accepting works
    Clock::time_point acceptFailureLogged_{};
    std::size_t acceptFailures_ = 0;  // since the last line that said so
    ConnectionSlots::Id nextId_ = 0;
    std::vector<boost::asio::ip::address> balancers_;  // --proxy-from
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ConnectionSlots::Id, std::weak_ptr<Connection>> live_;  // guarded by mutex_
    std::map<std::string, Clock::time_point> lastRefusal_;           // guarded by mutex_
    bool stopped_ = false;                                           // guarded by mutex_
    Clock::time_point stopAt_;                                       // guarded by mutex_
};

}  // namespace storaged
