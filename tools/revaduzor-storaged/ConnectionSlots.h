// Who holds the daemon's connection slots. A connection that has not yet sent a request head
// that passed authentication (or that waits, kept alive, for its next one) holds a waiting
// slot; one serving an authenticated request holds a serving slot. The two are counted apart,
// in all and per peer, so connections that sent nothing can't keep an authenticated client
// out. When the waiting slots run short the oldest waiting connection is given up for the new
// one: first those never authenticated, then idle kept-alive ones. Any thread may call; the
// caller closes the connections it is told to give up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace storaged {

struct SlotLimits {
    std::size_t serving = 64;
    std::size_t servingPerPeer = 16;
    std::size_t waiting = 256;
    std::size_t waitingPerPeer = 16;
};

class ConnectionSlots {
public:
    using Id = std::uint64_t;

    explicit ConnectionSlots(const SlotLimits& limits) : limits_(limits) {}

    // A connection accepted from `peer`: null when it has a waiting slot, the ones in `evicted`
    // given up to make room for it; otherwise why it is refused.
    const char* Open(Id id, const std::string& peer, std::vector<Id>& evicted);
    // Its request head is read: it can no longer be given up. False when it already was.
    bool HeadRead(Id id);
    // Its request passed authentication: null when it has a serving slot, otherwise why not.
    const char* Serve(Id id);
    // Its request is answered and it waits, kept alive, for the next.
    void Idle(Id id);
    void Close(Id id);
    std::size_t open() const;

private:
    enum class State { kWaiting, kHeadRead, kServing };
    struct Slot {
        std::string peer;
        State state = State::kWaiting;
        bool servedBefore = false;
        std::uint64_t since = 0;  // order of arrival in the state
    };
    // The waiting slot to give up first, of `peer` (or of any when empty); none: end().
    std::map<Id, Slot>::iterator Oldest(const std::string& peer);
    void Count(const Slot& slot, int delta);

    const SlotLimits limits_;
    mutable std::mutex mutex_;
    std::map<Id, Slot> slots_;                          // guarded by mutex_
    std::map<std::string, std::size_t> waitingOf_;      // guarded by mutex_
    std::map<std::string, std::size_t> servingOf_;      // guarded by mutex_
    std::size_t waiting_ = 0;                           // guarded by mutex_
    std::size_t serving_ = 0;                           // guarded by mutex_
    std::uint64_t clock_ = 0;                           // guarded by mutex_
};

}  // namespace storaged
