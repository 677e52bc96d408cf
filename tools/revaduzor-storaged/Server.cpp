#include "Server.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <memory>
#include <thread>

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
    const tcp::endpoint endpoint(ip, port);
    acceptor_.open(endpoint.protocol(), failure);
    if (!failure) {
        acceptor_.set_option(net::socket_base::reuse_address(true), failure);
    }
    if (!failure) {
        acceptor_.bind(endpoint, failure);
    }
    if (!failure) {
        acceptor_.listen(net::socket_base::max_listen_connections, failure);
    }
    if (failure) {
        error = "can't listen on " + address + ":" + std::to_string(port) + ": " +
                failure.message();
        return false;
    }
    port_ = acceptor_.local_endpoint().port();
    return true;
}

void Server::Accept() {
    auto connection = std::make_shared<Connection>(context_);
    acceptor_.async_accept(connection->stream().socket(),
                           [this, connection](boost::system::error_code error) {
        if (error || stopping_) {
            return;  // the acceptor was closed
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (connections_.size() >= context_.options.maxConnections) {
                boost::system::error_code ignored;
                connection->stream().socket().close(ignored);
                RequestRecord record;
                record.note = "refused: too many connections";
                context_.log.Write(record);
                Accept();
                return;
            }
            connections_.insert(connection.get());
            ++threads_;
        }
        std::thread([this, connection]() mutable {
            connection->Run();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.erase(connection.get());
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
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace storaged
