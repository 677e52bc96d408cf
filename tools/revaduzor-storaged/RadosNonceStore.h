// Nonces shared by every daemon of one RADOS pool without writing to it: each daemon keeps the
// nonces in its memory (a ReplayCache) and watches one object of the pool; before it admits a
// request it notifies the other watchers, which check the nonce against their own memory and
// record it too. A notify is not stored, so nothing is written per request and a full pool
// still carries it.
//
// Two daemons given one request at once both hold it while they ask: the one with the lower
// client id keeps it, the other refuses, so it is carried out once. A watcher that does not
// answer in time (stopped) is passed over: what it admitted, it asked the others about first.
#pragma once

#include <rados/librados.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "RadosConnect.h"
#include "netproto/NonceStore.h"
#include "netproto/ReplayCache.h"

namespace storaged {

class RadosNonceStore final : public netproto::NonceStore {
public:
    // Connected to the cluster, watching the pool's peer object, or null with `error` set.
    // Requests dated before `startedAt` are Unknown to this daemon.
    static std::unique_ptr<RadosNonceStore> Open(const RadosPlace& place, std::int64_t pastSeconds,
                                                 std::size_t entriesPerUser, std::int64_t startedAt,
                                                 std::string& error);
    ~RadosNonceStore() override;
    RadosNonceStore(const RadosNonceStore&) = delete;
    RadosNonceStore& operator=(const RadosNonceStore&) = delete;

    Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t timestamp,
                  std::int64_t now) override;
    bool Writable(std::string& why) const override;

    // The object every daemon of a pool watches.
    static constexpr const char* kPeerObject = "nonce-peers";

private:
    RadosNonceStore(rados_t cluster, rados_ioctx_t pool, std::int64_t pastSeconds,
                    std::size_t entriesPerUser, std::int64_t startedAt);
    bool Watch(std::string& error);
    // Whether a peer holds the nonce; Unavailable when one did not answer.
    // `holder`, when given, is set to a peer that holds it.
    Verdict AskPeers(const std::string& payload, std::uint64_t* holder = nullptr);
    static void OnNotify(void* self, std::uint64_t notifyId, std::uint64_t handle,
                         std::uint64_t notifier, void* data, std::size_t length);
    static void OnWatchError(void* self, std::uint64_t cookie, int error);
    std::string Answer(std::uint64_t notifier, const std::string& payload);
    void KeepWatching();
    void NoteHealth(bool healthy, const std::string& why);

    rados_t cluster_;
    rados_ioctx_t pool_;
    const std::uint64_t self_;  // this client's id among the watchers
    const std::uint32_t timeoutMs_;
    const std::int64_t past_;
    netproto::ReplayCache local_;
    mutable std::mutex mutex_;
    std::set<std::string> asking_;  // nonces this daemon is asking about; guarded by mutex_
    struct Yielded {
        std::uint64_t to;  // the peer that said it holds the nonce
        std::int64_t timestamp;
    };
    std::map<std::string, Yielded> yielded_;  // refused here as another's; guarded by mutex_
    std::uint64_t cookie_ = 0;
    bool watching_ = false;         // guarded by mutex_
    std::string unhealthy_;         // why, when the peers can't be reached; guarded by mutex_
    bool stopping_ = false;         // guarded by mutex_
    bool watchLost_ = false;        // guarded by mutex_: told by the watch, not yet mended
    std::condition_variable wake_;
    std::thread keeper_;
};

}  // namespace storaged
