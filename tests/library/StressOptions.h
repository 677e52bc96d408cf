// What a stress run does, from its environment:
//   REVADUZOR_STRESS_SEED      the seed (default: from the clock); always printed
//   REVADUZOR_STRESS_SECONDS   time budget of each stress case (default 3)
//   REVADUZOR_STRESS_REQUESTS  at most this many requests per case (default 2500)
//   REVADUZOR_STRESS_SKIP      comma-separated scenarios left out (default: none), see Scenario
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace librarytest {

// Scenarios that can be left out one by one, each named as in REVADUZOR_STRESS_SKIP.
enum class Scenario {
    ExtraUnadvise,         // "extra-unadvise": Unadvise of a sink that is not advised
    ReleaseFinished,       // "release-finished": no task outlives its delivered result
    CancelInSink,          // "cancel-in-sink": a sink cancels the id it is being told about
    FiniInSink,            // "fini-in-sink": a sink ends the service from inside OnResult
    AdviseDuringFini,      // "advise-during-fini": sinks advise and unadvise while Fini runs
    FiniInSinkDuringFini,  // "fini-in-sink-during-fini": a sink calls Fini while another runs
    ResultsDuringFini,     // "results-during-fini": what sinks hear while Fini runs is whole
    RefusedSend,           // "refused-send": the command service refuses some Sends
    GetSvcDuringFini,      // "getsvc-during-fini": reVaduzorGetSvc while Fini runs
    BigPutUnlocked,        // "big-put-unlocked": no lock is held while a big request is copied
};

class StressOptions {
public:
    static const StressOptions& Get();

    std::uint64_t seed() const { return seed_; }
    std::chrono::milliseconds budget() const { return budget_; }
    int maxRequests() const { return maxRequests_; }
    bool On(Scenario scenario) const { return skipped_.count(scenario) == 0; }
    // The skipped scenarios by name, for the log of the run.
    std::string SkippedNames() const;

private:
    StressOptions();

    std::uint64_t seed_ = 0;
    std::chrono::milliseconds budget_{3000};
    int maxRequests_ = 2500;
    std::set<Scenario> skipped_;
};

}  // namespace librarytest
