// Nonces recorded in a RADOS pool, so that every daemon of one store refuses a request another
// one carried out. Each user's nonces of one minute (by the request's own timestamp, which is
// signed, so a replay lands in the same place) are the omap keys of one object; a nonce is
// added by a guarded insert that fails when the key is there already, so two daemons given the
// same request at once admit it once. Objects whose minute has left the window are removed by
// a sweep that every daemon runs, so those a stopped daemon left go too.
//
// Each daemon keeps a ReplayCache in front as well: it refuses a local replay without a round
// trip and holds each user to its share (a share per daemon, then).
#pragma once

#include <rados/librados.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "RadosConnect.h"
#include "netproto/NonceStore.h"
#include "netproto/RequestVerifier.h"

namespace storaged {

class RadosNonceStore final : public netproto::NonceStore {
public:
    // Connected to the cluster and the pool, or null with `error` set.
    static std::unique_ptr<RadosNonceStore> Open(const RadosPlace& place, std::int64_t pastSeconds,
                                                 std::size_t entriesPerUser, std::string& error);
    ~RadosNonceStore() override;
    RadosNonceStore(const RadosNonceStore&) = delete;
    RadosNonceStore& operator=(const RadosNonceStore&) = delete;

    Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t timestamp,
                  std::int64_t now) override;

    // Removes the objects of minutes that left the window by `now`; the number removed, or -1
    // when the pool could not be listed. Runs every minute on a thread of its own, too.
    int Sweep(std::int64_t now);
    // The object that holds `user`'s nonces of the minute of `timestamp`.
    static std::string ObjectOf(const std::string& user, std::int64_t timestamp);

private:
    RadosNonceStore(rados_t cluster, rados_ioctx_t pool, std::int64_t pastSeconds,
                    std::size_t entriesPerUser);
    void SweepEveryMinute();

    rados_t cluster_;
    rados_ioctx_t pool_;
    const std::int64_t past_;
    netproto::ReplayCache local_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread sweeper_;
};

}  // namespace storaged
