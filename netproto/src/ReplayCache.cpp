/*
 * Decides whether a nonce is new for its user and remembers it while its timestamp could still be
 * accepted. Admit works under one mutex: it drops what has expired, refuses timestamps that are
 * too old, then treats the nonce as a session counter or as a random digest. A session is a
 * sliding window of bits, random nonces are kept one by one, and both draw on the user's share.
 * The private helpers lock nothing and count on Admit holding the mutex.
 */
#include "netproto/ReplayCache.h"

#include <functional>
#include <iterator>

namespace netproto {

namespace {

constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << 48;

bool ParseHex64(const std::string& text, std::size_t from, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = from; i < from + 16; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

struct ParsedNonce {
    bool counted = false;  // a session's counter
    std::uint64_t session = 0;
    std::uint64_t counter = 0;
    std::uint64_t digest = 0;  // of a random nonce
};

// A nonce counts as a session's when its low half is non-zero and below 2^48, the shape
// SessionNonce writes. About one random nonce in 65536 looks the same; it then opens a session of
// its own, where a repeat is still refused.
ParsedNonce Parse(const std::string& nonce) {
    ParsedNonce parsed;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (nonce.size() == 32 && ParseHex64(nonce, 0, high) && ParseHex64(nonce, 16, low)) {
        if (low != 0 && low < kCounterLimit) {
            parsed.counted = true;
            parsed.session = high;
            parsed.counter = low;
            return parsed;
        }
        // Random already: folding the halves keeps it so.
        parsed.digest = high ^ (low * 0x9e3779b97f4a7c15ull);
        return parsed;
    }
    // Equal digests are taken for equal nonces, so a collision refuses a new request rather than
    // admitting a repeat.
    parsed.digest = std::hash<std::string>{}(nonce);
    return parsed;
}

// Rough heap bytes of one container node and of one session, for the stated bound.
constexpr std::size_t kRandomEntryBytes = 48;
constexpr std::size_t kSessionBytes = sizeof(std::uint64_t) * 2 + ReplayCache::kWindow / 8 + 48;

}  // namespace

ReplayCache::ReplayCache(std::int64_t pastSeconds, std::size_t entriesPerUser,
                         std::int64_t notBefore)
    : past_(pastSeconds), share_(entriesPerUser == 0 ? 1 : entriesPerUser), notBefore_(notBefore) {}

// With past_ 300 and now 1000, second 699 goes and 700 stays, the same limit as in Admit. The loop
// needs bySecond ordered by time, as it stops at the first second still fresh.
void ReplayCache::Expire(UserNonces& user, std::int64_t now) {
    while (!user.bySecond.empty() && user.bySecond.begin()->first < now - past_) {
        for (const std::uint64_t digest : user.bySecond.begin()->second) {
            user.random.erase(digest);
        }
        user.bySecond.erase(user.bySecond.begin());
    }
    for (auto it = user.sessions.begin(); it != user.sessions.end();) {
        // Every request of the session is stale from here on, so it can go whole.
        it = it->second.newest < now - past_ ? user.sessions.erase(it) : std::next(it);
    }
}

void ReplayCache::ExpireAll(std::int64_t now) {
    for (auto it = users_.begin(); it != users_.end();) {
        Expire(it->second, now);
        it = it->second.entries() == 0 ? users_.erase(it) : std::next(it);
    }
}

// Looks for a repeat before checking the share, so a repeat is reported as one even when the user
// is full. Both containers must get the digest: Expire finds it through bySecond and removes it
// from random.
ReplayCache::Verdict ReplayCache::AdmitRandom(UserNonces& user, std::uint64_t digest,
                                              std::int64_t timestamp) {
    if (user.random.count(digest) != 0) {
        return Verdict::Replayed;
    }
    if (user.entries() >= share_) {
        return Verdict::Full;
    }
    user.random.insert(digest);
    user.bySecond[timestamp].push_back(digest);
    return Verdict::Admitted;
}

// Bit n of `seen` stands for the counter highest - n. With highest 10, counter 13 shifts the bits
// by 3 and sets bit 0; a late 11 is then 2 behind, finds bit 2 clear and is admitted once.
ReplayCache::Verdict ReplayCache::AdmitCounter(UserNonces& user, std::uint64_t session,
                                               std::uint64_t counter, std::int64_t timestamp) {
    auto found = user.sessions.find(session);
    if (found == user.sessions.end()) {
        // A user's first entry always fits, whatever the share.
        if (user.entries() != 0 && user.entries() + kSessionEntries > share_) {
            return Verdict::Full;
        }
        found = user.sessions.emplace(session, Session{}).first;
        found->second.highest = counter;
        found->second.seen.set(0);
        found->second.newest = timestamp;
        return Verdict::Admitted;
    }
    Session& s = found->second;
    if (counter > s.highest) {
        const std::uint64_t ahead = counter - s.highest;
        // Compared in 64 bits before the cast, since the jump may not fit a 32-bit size_t. A jump
        // of a whole window leaves no earlier counter in view.
        s.seen = ahead >= kWindow ? std::bitset<kWindow>() : s.seen << static_cast<std::size_t>(ahead);
        s.highest = counter;
        s.seen.set(0);
    } else {
        const std::uint64_t behind = s.highest - counter;
        // Too far behind to tell: refused, as a counter seen already would be.
        if (behind >= kWindow || s.seen.test(static_cast<std::size_t>(behind))) {
            return Verdict::Replayed;
        }
        s.seen.set(static_cast<std::size_t>(behind));
    }
    // Requests may arrive out of order; storing a lower timestamp would let Expire forget the
    // session while its newer requests could still be repeated.
    s.newest = std::max(s.newest, timestamp);
    return Verdict::Admitted;
}

ReplayCache::Verdict ReplayCache::Admit(const std::string& user, const std::string& nonce,
                                        std::int64_t timestamp, std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Users who went quiet leave nothing behind for long.
    if (now - lastSweep_ >= 10 || now < lastSweep_) {
        ExpireAll(now);
        lastSweep_ = now;
    }
    if (timestamp < now - past_) {
        return Verdict::Replayed;  // its entry would be gone already
    }
    if (timestamp < notBefore_) {
        return Verdict::Unknown;
    }
    UserNonces& nonces = users_[user];
    Expire(nonces, now);
    const ParsedNonce parsed = Parse(nonce);
    const Verdict verdict = parsed.counted
                                ? AdmitCounter(nonces, parsed.session, parsed.counter, timestamp)
                                : AdmitRandom(nonces, parsed.digest, timestamp);
    if (nonces.entries() == 0) {
        users_.erase(user);
    }
    return verdict;
}

std::size_t ReplayCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t entries = 0;
    for (const auto& user : users_) {
        entries += user.second.entries();
    }
    return entries;
}

std::size_t ReplayCache::size(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = users_.find(user);
    return found == users_.end() ? 0 : found->second.entries();
}

// An estimate from node counts, not a measurement: ten random nonces spread over three seconds
// count as 13 nodes, 624 bytes, before the fixed part.
std::size_t ReplayCache::FootprintOf(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = users_.find(user);
    if (found == users_.end()) {
        return 0;
    }
    const UserNonces& nonces = found->second;
    return nonces.random.size() * kRandomEntryBytes + nonces.bySecond.size() * kRandomEntryBytes +
           nonces.sessions.size() * kSessionBytes + user.size() + sizeof(UserNonces);
}

}  // namespace netproto
