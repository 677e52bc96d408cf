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
    };

    virtual ~NonceStore() = default;

    // Records `nonce` for `user` (the decoded ids, app id first) when it is new. `timestamp` is
    // the request's, already within the window; `now` drives expiry.
    virtual Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t timestamp,
                          std::int64_t now) = 0;
};

}  // namespace netproto
