// A request's reads and writes as the storage action, on a worker thread, makes them: one
// asynchronous operation started on the connection's strand, the calling thread waiting for
// it to complete while the I/O threads carry it out. Asynchronous operations are used because
// only they honour beast::tcp_stream's expiry. Never call from an I/O thread: it would wait
// for itself.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/system/error_code.hpp>

#include <condition_variable>
#include <mutex>

#include "netproto/AsioAwait.h"

namespace storaged {

class BlockingIo {
public:
    explicit BlockingIo(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

    // `initiate(handler)` runs on the strand and must start exactly one operation that
    // completes `handler` (set the stream's expiry there too: the stream is the strand's).
    template <class Initiate>
    netproto::Completion Await(Initiate&& initiate) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        netproto::Completion completion;
        boost::asio::dispatch(strand_, [&] {
            initiate([&](boost::system::error_code error, const auto&... rest) {
                std::lock_guard<std::mutex> lock(mutex);
                completion.error = error;
                (netproto::detail::Take(completion, rest), ...);
                finished = true;
                done.notify_one();  // under the lock: the waiter's state lives on its stack
            });
        });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished; });
        return completion;
    }

    // Runs `step` on the strand and returns once it has.
    template <class Step>
    void Run(Step&& step) {
        Await([&](auto handler) {
            step();
            handler(boost::system::error_code());
        });
    }

private:
    boost::asio::any_io_executor strand_;
};

}  // namespace storaged
