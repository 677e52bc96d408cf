/*
 * Accepts connections, hands those that get a slot to a Connection on a strand of its own, and
 * carries the daemon from listening to a drained stop. Listen has to succeed before Run, which
 * accepts on the socket it opened. Accepting, its back-off and Stop run as handlers on one strand,
 * so their fields need no lock; mutex_ covers what connection callbacks and the thread in Run
 * touch as well. A connection stays in live_ from Admit until Ended, and Run can return only after
 * that map is empty.
 */
#include "Server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <thread>
#include <vector>

#include "Listen.h"
#include "PeerKey.h"

namespace storaged {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Doubling from the first to the longest gives pauses of 10, 20, 40, 80, 160, 320 and 640 ms, then
// 1 s for as long as accepting fails.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(10);
constexpr auto kLongestAcceptPause = std::chrono::seconds(1);

SlotLimits LimitsOf(const DaemonOptions& options) {
    SlotLimits limits;
    limits.serving = options.maxConnections;
    limits.servingPerPeer = options.maxConnectionsPerPeer;
    limits.waiting = options.maxWaitingConnections;
    limits.waitingPerPeer = options.maxWaitingConnectionsPerPeer;
    return limits;
}

}  // namespace

// The host's callbacks capture this, so the server must outlive its connections. stopping_ refers
// to the flag in the context, which is how requests being served see the stop too.
Server::Server(ServerContext& context)
    : context_(context),
      stopping_(context.stopping),
      workers_(context.options.storageThreads),
      slots_(LimitsOf(context.options)),
      host_{slots_, workers_, [this](ConnectionSlots::Id id) { Ended(id); },
            [this](ConnectionSlots::Id id, const std::string& peer) { return OpenSlot(id, peer); },
            [this](const std::string& peer, const char* refusal) { LogRefusal(peer, refusal); }},
      accepting_(net::make_strand(ioc_)),
      acceptor_(accepting_),
      acceptPause_(accepting_),
      logFlush_(accepting_) {}

// Run has already joined the pool on a normal exit, and joining again does nothing; this covers a
// server destroyed without having run.
Server::~Server() { workers_.join(); }

bool Server::Listen(const std::string& address, std::uint16_t port, std::string& error) {
    boost::system::error_code failure;
    const auto ip = net::ip::make_address(address, failure);
    if (failure) {
        error = "--listen " + address + ": not an address";
        return false;
    }
    if (!ip.is_loopback() && context_.tls == nullptr && !context_.options.insecurePlain) {
        error = "--listen " + address +
                ": without TLS the exchange travels in the clear, so only a loopback address is "
                "served unless --tls-cert and --tls-key (or --insecure-plain) are given";
        return false;
    }
    for (const std::string& balancer : context_.options.proxyFrom) {
        balancers_.push_back(net::ip::make_address(balancer, failure));
        if (failure) {
            error = "--proxy-from " + balancer + ": not an address";
            return false;
        }
    }
    const tcp::endpoint endpoint(ip, port);
    OpenAndListen(acceptor_, endpoint, failure);
    if (failure) {
        error = "can't listen on " + address + ":" + std::to_string(port) + ": " +
                failure.message();
        return false;
    }
    // Read back from the socket because a requested port of 0 lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
    return true;
}

bool Server::ShouldLogRefusal(const std::string& peer, Clock::time_point now) {
    // Keeps the map from growing with the number of peers ever refused: past 4096 entries, those a
    // second old or more go, as they no longer hold back a line.
    if (lastRefusal_.size() > 4096) {
        for (auto it = lastRefusal_.begin(); it != lastRefusal_.end();) {
            it = now - it->second >= std::chrono::seconds(1) ? lastRefusal_.erase(it) : std::next(it);
        }
    }
    const auto found = lastRefusal_.find(peer);
    // A refusal left out doesn't renew the time, so a steady flood still gets its line: refused at
    // 0, 0.4 and 1.0 s, a peer is logged at 0 and 1.0 s.
    if (found != lastRefusal_.end() && now - found->second < std::chrono::seconds(1)) {
        return false;
    }
    lastRefusal_[peer] = now;
    return true;
}

void Server::LogRefusal(const std::string& peer, const char* refusal) {
    // Logged at most once a second per peer, and with the other refusals, so a flood can't
    // fill the log.
    std::lock_guard<std::mutex> lock(mutex_);
    if (ShouldLogRefusal(peer, Clock::now())) {
        RequestRecord record;
        record.peer = peer;
        record.note = refusal;
        context_.log.WriteRefusal(record);
    }
}

void Server::Ended(ConnectionSlots::Id id) {
    slots_.Close(id);
    if (context_.metrics != nullptr) {
        context_.metrics->ConnectionClosed();
    }
    // Erased and notified under the lock AwaitConnections waits with, so the last connection's end
    // can't slip between its check and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(id);
    changed_.notify_all();
}

void Server::AcceptLater(const std::string& why) {
    const auto now = Clock::now();
    ++acceptFailures_;
    acceptBackoff_ = acceptBackoff_ == Clock::duration{}
                         ? Clock::duration(kFirstAcceptPause)
                         : std::min<Clock::duration>(acceptBackoff_ * 2, kLongestAcceptPause);
    // The count covers the failures since the last line. If each retry fails at once, they fall at
    // 0, 10, 30, 70, 150, 310, 630 and 1270 ms: the first is logged alone and the line at 1270 ms
    // says 7.
    if (now - acceptFailureLogged_ >= std::chrono::seconds(1)) {
        RequestRecord record;
        record.peer = "-";
        record.note = "accept failed " + std::to_string(acceptFailures_) + " time(s): " + why +
                      "; retrying";
        context_.log.Write(record);
        acceptFailureLogged_ = now;
        acceptFailures_ = 0;
    }
    acceptPause_.expires_after(acceptBackoff_);
    acceptPause_.async_wait([this](boost::system::error_code error) {
        // Stop cancels this timer, but a wait that had already expired still arrives without an
        // error, so the flag is checked as well.
        if (!error && !stopping_) {
            Accept();
        }
    });
}

void Server::Accept() {
    // Each connection on a strand of its own: its steps never run at once, on any I/O thread.
    acceptor_.async_accept(net::make_strand(ioc_), [this](boost::system::error_code error,
                                                          tcp::socket socket) {
        if (stopping_ || error == net::error::operation_aborted || !acceptor_.is_open()) {
            return;  // the acceptor was closed
        }
        if (error == net::error::connection_aborted) {
            Accept();  // that client left; the next may be waiting
            return;
        }
        if (error) {
            // Out of descriptors (EMFILE, ENFILE), buffers or memory: the connection waits in
            // the backlog until some are freed.
            AcceptLater(error.message());
            return;
        }
        // One success ends the back-off, so the next failure starts again from the shortest pause.
        acceptBackoff_ = {};
        Admit(std::move(socket));
        Accept();
    });
}

const char* Server::OpenSlot(ConnectionSlots::Id id, const std::string& peer) {
    std::vector<ConnectionSlots::Id> evicted;
    const char* refusal = slots_.Open(id, peer, evicted);
    if (refusal != nullptr) {
        // LogRefusal takes mutex_ itself, so it has to be called before the lock below.
        LogRefusal(peer, refusal);
        return refusal;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ConnectionSlots::Id victim : evicted) {
        const auto found = live_.find(victim);
        if (found != live_.end()) {
            // live_ holds weak pointers, so it keeps no connection alive; a victim that is already
            // gone is skipped.
            if (auto given = found->second.lock()) {
                given->Interrupt();
            }
        }
    }
    return nullptr;
}

void Server::Admit(tcp::socket socket) {
    boost::system::error_code unknown;
    const auto remote = socket.remote_endpoint(unknown);
    // Peers whose address can't be read share the key "?", and so share one peer's limits.
    const std::string peer = unknown ? std::string("?") : PeerKey(remote.address());
    const bool fromBalancer =
        !unknown && std::find(balancers_.begin(), balancers_.end(), remote.address()) != balancers_.end();
    const ConnectionSlots::Id id = ++nextId_;
    // A balancer's connection takes its slot as the client it names, once it has.
    boost::system::error_code ignored;
    if (!fromBalancer && OpenSlot(id, peer) != nullptr) {
        socket.close(ignored);
        return;
    }
    // An answer's writes are gathered; what is written goes at once, never waiting on the
    // client's delayed ACK.
    socket.set_option(tcp::no_delay(true), ignored);
    const std::string shown =
        unknown ? peer : remote.address().to_string() + ":" + std::to_string(remote.port());
    auto connection = std::make_shared<Connection>(context_, host_, id, std::move(socket), peer,
                                                   shown, fromBalancer);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Registered before Start: a connection that ended before it was entered would leave an
        // entry nothing erases, and the stop would wait for it forever.
        live_[id] = connection;
    }
    if (context_.metrics != nullptr) {
        context_.metrics->ConnectionOpened();
    }
    connection->Start();
}

void Server::FlushLogEverySecond() {
    logFlush_.expires_after(std::chrono::seconds(1));
    logFlush_.async_wait([this](boost::system::error_code error) {
        if (!error && !stopping_) {
            context_.log.Flush();
            FlushLogEverySecond();
        }
    });
}

void Server::Stop() {
    // Set before the acceptor and timers are cancelled, so their handlers find it and start
    // nothing new. Admit runs on this same strand, so no connection joins live_ after the loop
    // below.
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
    logFlush_.cancel();
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // Set together with stopped_ under the lock, so the waiting thread never computes the grace
    // from an unset time.
    stopAt_ = Clock::now();
    for (const auto& entry : live_) {
        if (auto connection = entry.second.lock()) {
            connection->Interrupt();
        }
    }
    changed_.notify_all();
}

void Server::AwaitConnections() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_; });
    // Requests in flight get the grace to finish; whatever is still on the network then is cut,
    // and what the storage service is doing ends as it would for a client that left.
    const auto grace = std::chrono::milliseconds(context_.options.stopGraceMs);
    // The grace counts from the moment of the stop, not from when this thread woke. The wait ends
    // early once the last connection has gone.
    if (!changed_.wait_until(lock, stopAt_ + grace, [this] { return live_.empty(); })) {
        for (const auto& entry : live_) {
            if (auto connection = entry.second.lock()) {
                connection->Cut();
            }
        }
        // No time limit here: a cut connection still has to report through Ended, and until then
        // its worker may be using the server.
        changed_.wait(lock, [this] { return live_.empty(); });
    }
}

void Server::RunIo() {
    for (;;) {
        try {
            // run passes on what a handler throws and may be called again without a restart. It
            // returns normally once the context is stopped or out of work.
            ioc_.run();
            return;
        } catch (const std::exception& error) {
            // What one connection's step threw ends that step only; the thread goes on.
            RequestRecord record;
            record.peer = "-";
            record.note = std::string("failed: ") + error.what();
            context_.log.Write(record);
        }
    }
}

void Server::Run() {
    net::signal_set signals(accepting_, SIGTERM, SIGINT);
    signals.async_wait([this](boost::system::error_code error, int) {
        if (!error) {
            Stop();
        }
    });
    net::post(accepting_, [this] {
        Accept();
        FlushLogEverySecond();
    });
    // Keeps run from returning in the I/O threads when no handler is pending, as can happen after
    // the acceptor closes while a worker is still busy in the store.
    auto busy = net::make_work_guard(ioc_);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < context_.options.ioThreads; ++i) {
        threads.emplace_back([this] { RunIo(); });
    }
    AwaitConnections();
    // The workers are joined while the I/O threads still run, because a worker waits for its reads
    // and writes to be carried out there; stopping the context first could leave it waiting
    // forever.
    workers_.join();
    busy.reset();
    ioc_.stop();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Last, when no worker or I/O thread is left to add a line.
    context_.log.Flush(true);
}

}  // namespace storaged
