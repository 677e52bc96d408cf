/*
 * Arms a one-shot SIGHUP wait before the thread starts, because run() returns at once without
 * pending work, and arms it again after the action returns.
 */
#include "HangupReload.h"

#include <csignal>

namespace storaged {

HangupReload::HangupReload(std::function<void()> action)
    : action_(std::move(action)), signals_(ioc_, SIGHUP) {
    Wait();
    thread_ = std::thread([this] { ioc_.run(); });
}

HangupReload::~HangupReload() {
    ioc_.stop();
    thread_.join();
}

void HangupReload::Wait() {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
        if (error) return;
        action_();
        Wait();
    });
}

}  // namespace storaged
