// Nonces seen recently, in the daemon's memory, kept per user so that no user can crowd out
// another. Two forms of nonce, told apart by the nonce alone (it is signed, so a replay can't
// change its form):
//   - a session's: 16 hex digits naming a session the client drew at random, then its request
//     counter in 16 hex digits whose first four are 0. Each session keeps the highest counter
//     seen and a window of the counters below it, so a user costs the same whatever its rate;
//   - any other: a random nonce, kept as a 64-bit digest in buckets of one second.
// An entry lives while its timestamp is within the past window of now (older requests are
// refused as stale anyway). A user's share counts random nonces and sessions (each as
// kSessionEntries); a full share refuses that user alone until entries expire: nothing is
// evicted early, so no nonce can come back. Requests dated before `notBefore` (when this memory
// began) are Unknown: a replay of one can't be told from a new one.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netproto/NonceStore.h"

namespace netproto {

class ReplayCache final : public NonceStore {
public:
    // Counters a session may lag behind its highest and still be told apart.
    static constexpr std::uint64_t kWindow = 1024;
    // What one session costs of a user's share, about its memory over a random nonce's.
    static constexpr std::size_t kSessionEntries = 4;

    ReplayCache(std::int64_t pastSeconds, std::size_t entriesPerUser,
                std::int64_t notBefore = std::numeric_limits<std::int64_t>::min());

    // Admitted, and remembers the nonce for `user`, when it is new; `now` drives expiry.
    // Never Unavailable.
    Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t timestamp,
                  std::int64_t now) override;
    // Entries kept (random nonces, plus kSessionEntries a session), for all users or one.
    std::size_t size() const;
    std::size_t size(const std::string& user) const;
    // Bytes held for one user's entries, at most: what the memory bound is stated from.
    std::size_t FootprintOf(const std::string& user) const;

private:
    struct Session {
        std::uint64_t highest = 0;
        std::int64_t newest = 0;   // the latest timestamp admitted: the session lives until then
        std::bitset<kWindow> seen;  // bit i: counter highest - i
    };
    struct UserNonces {
        std::unordered_set<std::uint64_t> random;
        std::map<std::int64_t, std::vector<std::uint64_t>> bySecond;
        std::unordered_map<std::uint64_t, Session> sessions;
        std::size_t entries() const { return random.size() + sessions.size() * kSessionEntries; }
    };
    Verdict AdmitRandom(UserNonces& user, std::uint64_t digest, std::int64_t timestamp);
    Verdict AdmitCounter(UserNonces& user, std::uint64_t session, std::uint64_t counter,
                         std::int64_t timestamp);
    void Expire(UserNonces& user, std::int64_t now);
    void ExpireAll(std::int64_t now);

    const std::int64_t past_;
    const std::size_t share_;
    const std::int64_t notBefore_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, UserNonces> users_;  // guarded by mutex_
    std::int64_t lastSweep_ = 0;  // guarded by mutex_
};

}  // namespace netproto
