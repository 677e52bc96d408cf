// Where the daemon records the nonces it has accepted, so that a request is carried out once.
// One implementation keeps them in the daemon's memory (ReplayCache); another keeps them where
// every daemon of one store sees them, so that a request replayed to another daemon is refused
// too. Safe to use from several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace netproto {

class NonceStore {
public:
    enum class Verdict {
        Admitted,     // new, and now recorded
        Replayed,     // seen already
        Full,         // the user's share is full
        Unavailable,  // the store can't be asked now; the request is not carried out
        Unknown,      // dated before the store's memory began, so a replay can't be told
    };

    virtual ~NonceStore() = default;

    // Records `nonce` for `user` (the decoded ids, app id first) when it is new. `timestamp` is
    // the request's, already within the window; `now` drives expiry.
    virtual Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t timestamp,
                          std::int64_t now) = 0;
    // Whether new nonces can be recorded now (for the daemon's health); `why` when not.
    virtual bool Writable(std::string& /*why*/) const { return true; }
};

}  // namespace netproto
