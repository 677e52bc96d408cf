// Runs an action each time the daemon gets SIGHUP (the operator's "read your files again"),
// on a thread of its own, until destroyed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <functional>
#include <thread>

namespace storaged {

class HangupReload {
public:
    explicit HangupReload(std::function<void()> action);
    ~HangupReload();
    HangupReload(const HangupReload&) = delete;
    HangupReload& operator=(const HangupReload&) = delete;

private:
    void Wait();

    std::function<void()> action_;
    boost::asio::io_context ioc_;
    boost::asio::signal_set signals_;
    std::thread thread_;
};

}  // namespace storaged
