#include "Server.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <iterator>
#include <memory>
#include <thread>

#include "Listen.h"

namespace storaged {

namespace net = boost::asio;
using tcp = net::ip::tcp;

Server::Server(ServerContext& context)
    : context_(context),
      stopping_(context.stopping),
      acceptor_(ioc_) {}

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

void Server::Accept() {
    auto connection = std::make_shared<Connection>(context_);
    acceptor_.async_accept(connection->stream().socket(),
                           [this, connection](boost::system::error_code error) {
        if (error || stopping_) {
            return;  // the acceptor was closed
        }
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
                // Logged at most once a second per peer, so a flood can't fill the log.
                if (ShouldLogRefusal(peer, Clock::now())) {
                    RequestRecord record;
                    record.peer = peer;
                    record.note = refusal;
                    context_.log.Write(record);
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
        std::thread([this, connection, peer]() mutable {
            connection->Run();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.erase(connection.get());
                if (context_.metrics != nullptr) {
                    context_.metrics->ConnectionClosed();
                }
                if (--peers_[peer] == 0) {
                    peers_.erase(peer);
                }
            }
            connection.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            --threads_;
            idle_.notify_all();
        }).detach();
        Accept();
    });
}

void Server::Stop() {
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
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
}

}  // namespace storaged
