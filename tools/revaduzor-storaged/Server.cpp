#include "Server.h"

#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <system_error>
#include <memory>
#include <thread>

#include "Listen.h"

namespace storaged {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kFirstAcceptPause = std::chrono::milliseconds(10);
constexpr auto kLongestAcceptPause = std::chrono::seconds(1);

}  // namespace

Server::Server(ServerContext& context)
    : context_(context),
      stopping_(context.stopping),
      acceptor_(ioc_),
      acceptPause_(ioc_),
      logFlush_(ioc_) {}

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
    const tcp::endpoint endpoint(ip, port);
    OpenAndListen(acceptor_, endpoint, failure);
    if (failure) {
        error = "can't listen on " + address + ":" + std::to_string(port) + ": " +
                failure.message();
        return false;
    }
    port_ = acceptor_.local_endpoint().port();
    return true;
}

bool Server::ShouldLogRefusal(const std::string& peer, Clock::time_point now) {
    if (lastRefusal_.size() > 4096) {
        for (auto it = lastRefusal_.begin(); it != lastRefusal_.end();) {
            it = now - it->second >= std::chrono::seconds(1) ? lastRefusal_.erase(it) : std::next(it);
        }
    }
    const auto found = lastRefusal_.find(peer);
    if (found != lastRefusal_.end() && now - found->second < std::chrono::seconds(1)) {
        return false;
    }
    lastRefusal_[peer] = now;
    return true;
}

void Server::Forget(Connection* connection, const std::string& peer) {
    connections_.erase(connection);
    if (context_.metrics != nullptr) {
        context_.metrics->ConnectionClosed();
    }
    if (--peers_[peer] == 0) {
        peers_.erase(peer);
    }
}

void Server::AcceptLater(const std::string& why) {
    const auto now = Clock::now();
    ++acceptFailures_;
    acceptBackoff_ = acceptBackoff_ == Clock::duration{}
                         ? Clock::duration(kFirstAcceptPause)
                         : std::min<Clock::duration>(acceptBackoff_ * 2, kLongestAcceptPause);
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
        if (!error && !stopping_) {
            Accept();
        }
    });
}

void Server::Accept() {
    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>(context_);  // its I/O context takes descriptors
    } catch (const std::exception& error) {
        AcceptLater(error.what());
        return;
    }
    acceptor_.async_accept(connection->stream().socket(),
                           [this, connection](boost::system::error_code error) {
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
        acceptBackoff_ = {};
        boost::system::error_code unknown;
        const auto remote = connection->stream().socket().remote_endpoint(unknown);
        const std::string peer = unknown ? std::string("?") : remote.address().to_string();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const char* refusal = nullptr;
            if (connections_.size() >= context_.options.maxConnections) {
                refusal = "refused: too many connections";
            } else if (peers_[peer] >= context_.options.maxConnectionsPerPeer) {
                refusal = "refused: too many connections from this peer";
            }
            if (refusal != nullptr) {
                if (peers_[peer] == 0) {
                    peers_.erase(peer);
                }
                boost::system::error_code ignored;
                connection->stream().socket().close(ignored);
                // Logged at most once a second per peer, and with the other refusals, so a
                // flood can't fill the log.
                if (ShouldLogRefusal(peer, Clock::now())) {
                    RequestRecord record;
                    record.peer = peer;
                    record.note = refusal;
                    context_.log.WriteRefusal(record);
                }
                Accept();
                return;
            }
            connections_.insert(connection.get());
            if (context_.metrics != nullptr) {
                context_.metrics->ConnectionOpened();
            }
            ++peers_[peer];
            ++threads_;
        }
        // An answer's writes are gathered; what is written goes at once, never waiting on the
        // client's delayed ACK.
        boost::system::error_code ignored;
        connection->stream().socket().set_option(tcp::no_delay(true), ignored);
        auto serve = [this, connection, peer]() mutable {
            connection->Run();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Forget(connection.get(), peer);
            }
            connection.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            --threads_;
            idle_.notify_all();
        };
        try {
            std::thread(serve).detach();
        } catch (const std::system_error& failed) {
            // No thread to be had: the connection goes unserved, as if refused.
            connection->stream().socket().close(ignored);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Forget(connection.get(), peer);
                --threads_;
            }
            AcceptLater(failed.what());
            return;
        }
        Accept();
    });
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
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
    logFlush_.cancel();
    std::lock_guard<std::mutex> lock(mutex_);
    stopAt_ = Clock::now();
    for (Connection* connection : connections_) {
        connection->Interrupt();
    }
}

void Server::Run() {
    net::signal_set signals(ioc_, SIGTERM, SIGINT);
    signals.async_wait([this](boost::system::error_code error, int) {
        if (!error) {
            Stop();
        }
    });
    Accept();
    FlushLogEverySecond();
    ioc_.run();
    // Requests in flight get the grace to finish; whatever is still on the network then is cut,
    // and what the storage service is doing ends as it would for a client that left.
    std::unique_lock<std::mutex> lock(mutex_);
    const auto grace = std::chrono::milliseconds(context_.options.stopGraceMs);
    if (!idle_.wait_until(lock, stopAt_ + grace, [this] { return threads_ == 0; })) {
        for (Connection* connection : connections_) {
            connection->Cut();
        }
        idle_.wait(lock, [this] { return threads_ == 0; });
    }
    context_.log.Flush(true);
}

}  // namespace storaged
