// One round of the stress test as its sinks see it: a fresh service, the round's folder and
// fixture file, the ledger, and the flags the contracts are checked against. Each flag is set
// once the call it stands for has returned, and read first thing in OnResult.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "StressLedger.h"
#include "reVaduzor/reVaduzor.h"

namespace librarytest {

class StressSink;

struct StressRound {
    static constexpr int kDisk = 1;

    StressRound(int roundNumber, std::uint64_t roundSeed, Findings& allFindings)
        : number(roundNumber), seed(roundSeed), findings(allFindings) {}

    const int number;
    const std::uint64_t seed;
    Findings& findings;
    Ledger ledger;

    std::atomic<reVaduzor::IYmStorage*> storage{nullptr};
    std::atomic<bool> finiCalled{false};  // from just before the first Fini call of the round
    std::atomic<bool> quiet{false};       // once a Fini of the round has returned

    // The round's folder and its one file, stored before the host threads start.
    std::string folder;
    std::string fixturePath;
    std::shared_ptr<const std::string> fixtureBytes;

    // What the sinks may do; nothing until the round's folders and fixture are in place.
    std::atomic<bool> sinksAct{false};
    bool refusing = false;  // the command service refuses some Sends: a request may return 0
    bool cancelInSink = false;
    bool churnDuringFini = false;
    std::atomic<int> followUpsLeft{0};
    std::vector<StressSink*> churnedBySinks;

    // A sink ends the service: armed by the host, claimed by the one that calls Fini.
    enum FiniClaim { kNone, kArmed, kSinkClaimed, kHostClaimed, kSinkDone };
    std::atomic<int> finiClaim{kNone};
    bool finiInSinkSetsQuiet = true;

    // The getter racing Fini: a sink holds the delivery it is in while Fini waits.
    bool holdForGetter = false;
    std::atomic<bool> holdTaken{false};
    std::atomic<bool> holding{false};

    std::string Where(reVaduzor::TaskId id) const {
        return "round " + std::to_string(number) + ", task " + std::to_string(id);
    }
    // Issues a follow-up from inside a sink: the fixture or the round's folder.
    void FollowUp(std::uint32_t choice);
    void Record(reVaduzor::TaskId id, Expectation expectation, bool mayBeUnsent);
};

// A sink whose behaviour each round sets: steady sinks are advised for the whole round, churned
// ones come and go.
class StressSink final : public reVaduzor::IYmStorageSink {
public:
    struct Behaviour {
        bool blocks = false;
        bool throws = false;
        bool requests = false;
        bool cancelsOwn = false;
        bool cancelsOthers = false;
        bool churns = false;   // advises and unadvises the round's churnedBySinks
        bool holds = false;    // holds a delivery while Fini waits, for the getter racing it
    };

    StressSink(int index, Findings& findings)
        : index_(index), name_("sink " + std::to_string(index)), findings_(findings) {}

    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override;

    void Reset(StressRound* round, Behaviour behaviour);
    const std::string& name() const { return name_; }

    // Set before Advise, cleared once Unadvise has returned.
    std::atomic<bool> advised{false};
    // Taken by whoever advises or unadvises this sink, so that only one does at a time.
    std::atomic<bool> busy{false};

    // What the sink heard of id, waiting up to patience for it.
    std::optional<Heard> Await(reVaduzor::TaskId id, std::chrono::milliseconds patience);
    std::optional<Heard> HeardOf(reVaduzor::TaskId id) const;
    std::map<reVaduzor::TaskId, std::vector<Heard>> HeardAll() const;
    std::size_t HeardCount(const std::vector<reVaduzor::TaskId>& ids) const;

private:
    void Act(StressRound& round, reVaduzor::TaskId id);
    void Churn(StressRound& round, std::uint32_t choice);

    const int index_;
    const std::string name_;
    Findings& findings_;
    std::atomic<StressRound*> round_{nullptr};
    Behaviour behaviour_;  // set only while no delivery can reach the sink

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<reVaduzor::TaskId, std::vector<Heard>> heard_;
};

}  // namespace librarytest
