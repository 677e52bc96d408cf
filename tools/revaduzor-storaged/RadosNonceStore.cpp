#include "RadosNonceStore.h"

#include <rados/rados_types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>

namespace storaged {

namespace {

constexpr char kSeen[] = "seen";
// How often the watch and the peers are checked while the daemon runs.
constexpr auto kCheckEvery = std::chrono::seconds(2);
// How long the OSD keeps the watch of a daemon that stopped answering.
constexpr std::uint32_t kWatchSeconds = 5;

std::string Field(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

// Reads one "<length>:<bytes>" field at `at`, moving it past.
bool ReadField(const std::string& text, std::size_t& at, std::string& field) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 6) {
        return false;
    }
    const std::size_t length = std::strtoul(text.c_str() + at, nullptr, 10);
    if (length > text.size() - colon - 1) {
        return false;
    }
    field = text.substr(colon + 1, length);
    at = colon + 1 + length;
    return true;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

std::unique_ptr<RadosNonceStore> RadosNonceStore::Open(const RadosPlace& place,
                                                       std::int64_t pastSeconds,
                                                       std::size_t entriesPerUser,
                                                       std::int64_t startedAt, std::string& error) {
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    if (!ConnectRados(place, cluster, pool, error)) {
        return nullptr;
    }
    // A watch adds no bytes: let it (and its renewal) through a full pool.
    rados_set_pool_full_try(pool);
    std::unique_ptr<RadosNonceStore> store(
        new RadosNonceStore(cluster, pool, pastSeconds, entriesPerUser, startedAt));
    if (!store->Watch(error)) {
        return nullptr;
    }
    store->keeper_ = std::thread([raw = store.get()] { raw->KeepWatching(); });
    return store;
}

RadosNonceStore::RadosNonceStore(rados_t cluster, rados_ioctx_t pool, std::int64_t pastSeconds,
                                 std::size_t entriesPerUser, std::int64_t startedAt)
    : cluster_(cluster),
      pool_(pool),
      self_(rados_get_instance_id(cluster)),
      timeoutMs_(2000),
      past_(pastSeconds),
      local_(pastSeconds, entriesPerUser, startedAt) {}

RadosNonceStore::~RadosNonceStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (keeper_.joinable()) {
        keeper_.join();
    }
    if (watching_) {
        rados_unwatch2(pool_, cookie_);
    }
    rados_watch_flush(cluster_);
    rados_ioctx_destroy(pool_);
    rados_shutdown(cluster_);
}

bool RadosNonceStore::Watch(std::string& error) {
    // An empty object, made even in a full pool: without it no daemon could start there.
    rados_write_op_t op = rados_create_write_op();
    rados_write_op_create(op, LIBRADOS_CREATE_IDEMPOTENT, nullptr);
    int result =
        rados_write_op_operate2(op, pool_, kPeerObject, nullptr, LIBRADOS_OPERATION_FULL_FORCE);
    rados_release_write_op(op);
    std::uint64_t cookie = 0;
    if (result == 0) {
        result = rados_watch3(pool_, kPeerObject, &cookie, &RadosNonceStore::OnNotify,
                              &RadosNonceStore::OnWatchError, kWatchSeconds, this);
    }
    if (result < 0) {
        error = std::string("RADOS: can't watch ") + kPeerObject + " to share nonces: " +
                RadosWhy(result);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    cookie_ = cookie;
    watching_ = true;
    return true;
}

netproto::NonceStore::Verdict RadosNonceStore::AskPeers(const std::string& payload,
                                                        std::uint64_t* holder) {
    char* reply = nullptr;
    std::size_t replyLength = 0;
    const int result = rados_notify2(pool_, kPeerObject, payload.data(),
                                     static_cast<int>(payload.size()), timeoutMs_, &reply,
                                     &replyLength);
    notify_ack_t* acks = nullptr;
    notify_timeout_t* timeouts = nullptr;
    std::size_t ackCount = 0;
    std::size_t timeoutCount = 0;
    const bool decoded = reply != nullptr &&
                         rados_decode_notify_response(reply, replyLength, &acks, &ackCount,
                                                      &timeouts, &timeoutCount) == 0;
    // A watcher that does not answer (a daemon killed, whose watch the OSD keeps a few seconds
    // more) holds back nothing: whatever it admitted it asked the others about, and they
    // recorded it then.
    Verdict verdict = (result == 0 || result == -ETIMEDOUT) && decoded ? Verdict::Admitted
                                                                      : Verdict::Unavailable;
    for (std::size_t i = 0; decoded && i < ackCount; ++i) {
        if (acks[i].notifier_id != self_ &&
            std::string(acks[i].payload, acks[i].payload_len) == kSeen) {
            verdict = Verdict::Replayed;
            if (holder != nullptr) *holder = acks[i].notifier_id;
        }
    }
    if (decoded) {
        rados_free_notify_response(acks, ackCount, timeouts);
    }
    if (reply != nullptr) {
        rados_buffer_free(reply);
    }
    if (verdict == Verdict::Unavailable) {
        NoteHealth(false, result < 0 ? "the other daemons can't be asked for nonces: " + RadosWhy(result)
                                     : "a daemon sharing the pool does not answer for its nonces");
    }
    return verdict;
}

netproto::NonceStore::Verdict RadosNonceStore::Admit(const std::string& user,
                                                     const std::string& nonce,
                                                     std::int64_t timestamp, std::int64_t now) {
    const std::string key = Field(user) + Field(nonce);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Verdict local = local_.Admit(user, nonce, timestamp, now);
        if (local != Verdict::Admitted) {
            return local;
        }
        asking_.insert(key);
    }
    std::uint64_t holder = 0;
    const Verdict verdict = AskPeers("q" + key + std::to_string(timestamp), &holder);
    std::lock_guard<std::mutex> lock(mutex_);
    asking_.erase(key);
    if (verdict == Verdict::Replayed) {
        // The holder's own question about it may still be on its way here: that one question
        // is answered as new, or neither daemon would carry the request out.
        yielded_[key] = Yielded{holder, timestamp};
    }
    return verdict;
}

std::string RadosNonceStore::Answer(std::uint64_t notifier, const std::string& payload) {
    std::size_t at = 1;
    std::string user;
    std::string nonce;
    if (payload.empty() || payload[0] != 'q' || !ReadField(payload, at, user) ||
        !ReadField(payload, at, nonce)) {
        return "";  // a probe
    }
    const std::int64_t timestamp = std::strtoll(payload.c_str() + at, nullptr, 10);
    const std::string key = Field(user) + Field(nonce);
    const std::int64_t now = Now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (asking_.count(key) != 0) {
        return self_ < notifier ? kSeen : "";  // both ask at once: the lower id keeps it
    }
    for (auto it = yielded_.begin(); it != yielded_.end();) {
        it = it->second.timestamp < now - past_ ? yielded_.erase(it) : std::next(it);
    }
    const auto yielded = yielded_.find(key);
    if (yielded != yielded_.end() && yielded->second.to == notifier) {
        yielded_.erase(yielded);
        return "";
    }
    return local_.Admit(user, nonce, timestamp, now) == Verdict::Replayed ? kSeen : "";
}

void RadosNonceStore::OnNotify(void* self, std::uint64_t notifyId, std::uint64_t handle,
                               std::uint64_t notifier, void* data, std::size_t length) {
    auto* store = static_cast<RadosNonceStore*>(self);
    const std::string answer =
        notifier == store->self_
            ? std::string()
            : store->Answer(notifier, std::string(static_cast<const char*>(data), length));
    rados_notify_ack(store->pool_, kPeerObject, notifyId, handle, answer.data(),
                     static_cast<int>(answer.size()));
}

void RadosNonceStore::OnWatchError(void* self, std::uint64_t, int error) {
    auto* store = static_cast<RadosNonceStore*>(self);
    store->NoteHealth(false, "the watch that shares nonces was lost: " + RadosWhy(error));
    // Watched again at once rather than at the next check: a balancer must not see the daemon
    // unready for a connection to an OSD that was merely reset.
    {
        std::lock_guard<std::mutex> lock(store->mutex_);
        store->watchLost_ = true;
    }
    store->wake_.notify_all();
}

void RadosNonceStore::NoteHealth(bool healthy, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    unhealthy_ = healthy ? std::string() : why;
}

bool RadosNonceStore::Writable(std::string& why) const {
    std::lock_guard<std::mutex> lock(mutex_);
    why = unhealthy_;
    return unhealthy_.empty();
}

void RadosNonceStore::KeepWatching() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kCheckEvery, [this] { return stopping_ || watchLost_; });
        if (stopping_) break;
        const bool lost = watching_ && (watchLost_ || rados_watch_check(pool_, cookie_) < 0);
        watchLost_ = false;
        lock.unlock();
        std::string error;
        if (lost) {
            rados_unwatch2(pool_, cookie_);
            {
                std::lock_guard<std::mutex> relock(mutex_);
                watching_ = false;
            }
            if (!Watch(error)) {
                std::cerr << "revaduzor-storaged: " << error << std::endl;
                NoteHealth(false, error);
            }
        }
        // A probe the peers answer at once: health comes back when they do.
        if (!lost || error.empty()) {
            if (AskPeers("p") != Verdict::Unavailable) {
                NoteHealth(true, "");
            }
        }
        lock.lock();
    }
}

}  // namespace storaged
