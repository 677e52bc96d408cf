/*
 * Keeps a table of connections by id, with totals and per-peer tallies that follow each slot's
 * state. A connection enters through Open as waiting, HeadRead shields it from being given up,
 * Serve moves it to the serving tallies, Idle moves it back, and Close drops it. The mutex is held
 * through each call, so a limit check and the change it permits are one step.
 */
#include "ConnectionSlots.h"

#include <tuple>

namespace storaged {

namespace {

// A delta of -1 becomes the largest size_t and the unsigned sum wraps, so 3 becomes 2. A peer at
// zero is erased, so the map holds just peers with slots.
void Adjust(std::map<std::string, std::size_t>& counts, const std::string& peer, int delta) {
    auto& count = counts[peer];
    count += static_cast<std::size_t>(delta);
    if (count == 0) {
        counts.erase(peer);
    }
}

std::size_t CountOf(const std::map<std::string, std::size_t>& counts, const std::string& peer) {
    const auto found = counts.find(peer);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

// A slot whose head is read still counts as waiting. Since the state picks the tallies, a caller
// that changes it takes the slot out under the old state and adds it back under the new one.
void ConnectionSlots::Count(const Slot& slot, int delta) {
    if (slot.state == State::kServing) {
        serving_ += static_cast<std::size_t>(delta);
        Adjust(servingOf_, slot.peer, delta);
    } else {
        waiting_ += static_cast<std::size_t>(delta);
        Adjust(waitingOf_, slot.peer, delta);
    }
}

std::map<ConnectionSlots::Id, ConnectionSlots::Slot>::iterator ConnectionSlots::Oldest(
    const std::string& peer) {
    auto best = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        const Slot& slot = it->second;
        if (slot.state != State::kWaiting || (!peer.empty() && slot.peer != peer)) {
            continue;
        }
        // false sorts before true: a never served slot with since 9 goes before a served one with
        // since 2.
        if (best == slots_.end() || std::make_tuple(slot.servedBefore, slot.since) <
                                        std::make_tuple(best->second.servedBefore, best->second.since)) {
            best = it;
        }
    }
    return best;
}

const char* ConnectionSlots::Open(Id id, const std::string& peer, std::vector<Id>& evicted) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool peerFull = CountOf(waitingOf_, peer) >= limits_.waitingPerPeer;
    if (peerFull || waiting_ >= limits_.waiting) {
        // A full peer gives up one of its own slots, otherwise the choice is among all peers.
        // Slots past HeadRead don't qualify, so there may be no victim.
        const auto victim = Oldest(peerFull ? peer : std::string());
        if (victim == slots_.end()) {
            return peerFull ? "refused: too many connections from this peer"
                            : "refused: too many connections";
        }
        evicted.push_back(victim->first);
        Count(victim->second, -1);
        slots_.erase(victim);
    }
    Slot& slot = slots_[id];
    slot.peer = peer;
    slot.since = ++clock_;
    Count(slot, +1);
    return nullptr;
}

bool ConnectionSlots::HeadRead(Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(id);
    if (found == slots_.end()) {
        return false;
    }
    found->second.state = State::kHeadRead;
    return true;
}

const char* ConnectionSlots::Serve(Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(id);
    if (found == slots_.end()) {
        return "refused: the connection was given up";
    }
    Slot& slot = found->second;
    // A refusal here or below leaves the slot counted as waiting until Close.
    if (serving_ >= limits_.serving) {
        return "refused: too many connections";
    }
    if (CountOf(servingOf_, slot.peer) >= limits_.servingPerPeer) {
        return "refused: too many connections from this peer";
    }
    Count(slot, -1);
    slot.state = State::kServing;
    Count(slot, +1);
    return nullptr;
}

void ConnectionSlots::Idle(Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(id);
    if (found == slots_.end()) {
        return;
    }
    Slot& slot = found->second;
    Count(slot, -1);
    slot.state = State::kWaiting;
    slot.servedBefore = true;
    slot.since = ++clock_;
    Count(slot, +1);
}

void ConnectionSlots::Close(Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(id);
    if (found != slots_.end()) {
        Count(found->second, -1);
        slots_.erase(found);
    }
}

std::size_t ConnectionSlots::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

}  // namespace storaged
