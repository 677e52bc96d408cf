/*
 * Plays the sinks' side of a stress round: notes what each sink is told, then lets the sink call
 * back into the service from inside that delivery. OnResult tests the round's flags, stores a
 * summary under the sink's own mutex, wakes waiters and hands over to Act. Act may end the
 * service, send follow-ups, cancel, churn other sinks or throw. Requests made here go through
 * Record into the ledger, as those of the host threads do.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "StressRound.h"

namespace librarytest {

namespace {

// A choice of its own for each sink, round and task, from the round's seed.
std::uint32_t Mix(std::uint64_t seed, int sink, reVaduzor::TaskId id) {
    // The same seed, sink and id give the same choice whatever the thread timing. Adding 1 keeps
    // sink 0 from dropping out of the mix.
    std::uint64_t x = seed ^
                      (static_cast<std::uint64_t>(sink + 1) * std::uint64_t{0x9E3779B97F4A7C15}) ^
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) << 17);
    x ^= x >> 33;
    x *= std::uint64_t{0xff51afd7ed558ccd};
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

}  // namespace

// A positive id was issued, a negative one is always a finding, and 0 is a finding unless the
// caller allows for an unsent request.
void StressRound::Record(reVaduzor::TaskId id, Expectation expectation, bool mayBeUnsent) {
    if (id > 0) {
        ledger.Issued(id, std::move(expectation));
    } else if (id < 0) {
        findings.Add("a request with good arguments was refused", Where(id));
    } else if (!mayBeUnsent) {
        findings.Add("a request was not sent", Where(id));
    }
}

// Results of follow-ups can cause more follow-ups, so the shared counter bounds the chain.
// fetch_sub returns the old value: with 1 left, one caller goes ahead and the next sees 0 and
// stops. finiCalled is read after the request returned, so a Fini that began meanwhile excuses an
// id of 0.
void StressRound::FollowUp(std::uint32_t choice) {
    reVaduzor::IYmStorage* service = storage.load();
    if (!service || followUpsLeft.fetch_sub(1) <= 0) {
        return;
    }
    Expectation expectation;
    reVaduzor::TaskId id;
    if (choice % 3 == 0) {
        expectation.type = 1;
        expectation.folder = folder;
        expectation.mustList = {fixturePath};
        expectation.mayList = std::make_shared<const std::set<std::string>>(
            std::set<std::string>{fixturePath});
        id = service->ListFolder(kDisk, folder);
    } else {
        expectation.type = 2;
        expectation.bytes = fixtureBytes;
        id = service->GetFile(kDisk, fixturePath, 0, 0);
    }
    // While Fini runs a request may be turned away.
    Record(id, std::move(expectation), refusing || finiCalled.load());
}

// Act reads behaviour_ without the mutex, so the lock alone is not enough: RunRound calls this
// before it advises the sink.
void StressSink::Reset(StressRound* round, Behaviour behaviour) {
    std::lock_guard<std::mutex> hold(mutex_);
    heard_.clear();
    behaviour_ = behaviour;
    round_.store(round);
}

int StressSink::OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) {
    // The flags first: each was set once the call it stands for had returned.
    const bool wasAdvised = advised.load();
    StressRound* round = round_.load();
    if (!round) {
        findings_.Add("a sink heard a result outside every round", name_);
        return 0;
    }
    if (round->quiet.load()) {
        findings_.Add("a sink heard a result after Fini returned",
                      name_ + ", " + round->Where(id));
        return 0;  // the service is gone: nothing more is asked of it
    }
    if (!wasAdvised) {
        findings_.Add("a sink heard a result after its Unadvise returned",
                      name_ + ", " + round->Where(id));
    }
    // The ledger is marked only after Cancel returns, so a delivery that overlaps the Cancel is no
    // finding.
    if (round->ledger.WasCancelled(id)) {
        findings_.Add("a sink heard an id after its Cancel returned",
                      name_ + ", " + round->Where(id));
    }
    Heard heard = Summarize(results);
    heard.duringFini = round->finiCalled.load();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A repeated delivery is appended, not overwritten, which lets CheckRound report ids heard
        // twice.
        heard_[id].push_back(std::move(heard));
    }
    arrived_.notify_all();
    // Comes last and without the mutex: Act may throw or end the service, and by then the result
    // is recorded.
    Act(*round, id);
    return 0;
}

void StressSink::Act(StressRound& round, reVaduzor::TaskId id) {
    if (!round.sinksAct.load()) {
        return;
    }
    const std::uint32_t choice = Mix(round.seed, index_, id);
    int claim = StressRound::kArmed;
    // The exchange lets a single sink move the claim on from kArmed, so two sinks can't both end
    // the round.
    if (round.finiClaim.compare_exchange_strong(claim, StressRound::kSinkClaimed)) {
        round.finiCalled = true;
        reVaduzor::reVaduzorSvcFini();
        // False when the host's own Fini is running too; the host then sets quiet after its call
        // returns.
        if (round.finiInSinkSetsQuiet) {
            round.quiet = true;
        }
        // The host waits for this value before it moves on, so it must follow Fini and quiet.
        round.finiClaim = StressRound::kSinkDone;
        return;  // the service is gone
    }
    // holdTaken is exchanged last, so only a sink that meets the other conditions uses up the
    // round's one hold.
    if (round.finiCalled.load() && behaviour_.holds && round.holdForGetter &&
        !round.holdTaken.exchange(true)) {
        // Well into Fini, which waits for this delivery; the getter asks for the service now.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        round.holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        round.holding = false;
    }
    // A choice of 3010 passes the test and sleeps 10 microseconds; the longest sleep is 1495.
    if (behaviour_.blocks && choice % 5 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(choice % 1500));
    }
    reVaduzor::IYmStorage* service = round.storage.load();
    // Looked at again because time has passed since OnResult checked it, and the service must not
    // be used once quiet is set.
    if (!service || round.quiet.load()) {
        return;
    }
    // Each decision from here on takes the choice at a different shift, so that they don't all
    // fall together.
    if (behaviour_.requests && (choice >> 4) % 4 == 0) {
        round.FollowUp(choice >> 8);
    }
    if (behaviour_.cancelsOwn && round.cancelInSink && (choice >> 10) % 6 == 0) {
        service->Cancel(id);
        round.ledger.Cancelled(id);
    }
    if (behaviour_.cancelsOthers && (choice >> 13) % 8 == 0) {
        std::mt19937 random(choice);
        const reVaduzor::TaskId victim = round.ledger.AnyIssued(random);
        if (victim != 0 && victim != id) {  // its own id is the case above
            service->Cancel(victim);
            round.ledger.Cancelled(victim);
        }
    }
    if (behaviour_.churns && (!round.finiCalled.load() || round.churnDuringFini) &&
        (choice >> 16) % 3 == 0) {
        Churn(round, choice >> 18);
    }
    // Thrown after the other actions, so a failing sink still does its share of them.
    if (behaviour_.throws && (choice >> 20) % 4 == 0) {
        throw std::runtime_error("a sink that fails");
    }
}

void StressSink::Churn(StressRound& round, std::uint32_t choice) {
    if (round.churnedBySinks.empty()) {
        return;
    }
    StressSink* other = round.churnedBySinks[choice % round.churnedBySinks.size()];
    reVaduzor::IYmStorage* service = round.storage.load();
    // The service is tested first, so busy is not left set on that return. A sink that is already
    // taken is skipped rather than waited for.
    if (!service || other->busy.exchange(true)) {
        return;
    }
    // The flag goes up before Advise and down after Unadvise. The other way round, OnResult would
    // report deliveries that are still allowed.
    if (other->advised.load()) {
        service->Unadvise(other);
        other->advised = false;
    } else {
        other->advised = true;
        service->Advise(other);
    }
    other->busy = false;
}

std::optional<Heard> StressSink::Await(reVaduzor::TaskId id, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The condition is tested before waiting, so a result that has already arrived returns at
    // once.
    if (!arrived_.wait_for(hold, patience, [&] { return heard_.count(id) != 0; })) {
        return std::nullopt;
    }
    return heard_[id].front();
}

std::optional<Heard> StressSink::HeardOf(reVaduzor::TaskId id) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = heard_.find(id);
    if (found == heard_.end()) {
        return std::nullopt;
    }
    // Entries are made only by adding a result, so a first one exists.
    return found->second.front();
}

std::map<reVaduzor::TaskId, std::vector<Heard>> StressSink::HeardAll() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // Returns a copy, which CheckRound can walk without holding the mutex.
    return heard_;
}

std::size_t StressSink::HeardCount(const std::vector<reVaduzor::TaskId>& ids) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t count = 0;
    for (reVaduzor::TaskId id : ids) {
        // Adds 0 or 1 for each id, however often it was heard, so a repeat can't hide a missing
        // result from Drain: 10 kept ids and 4 steady sinks must add up to 40.
        count += heard_.count(id);
    }
    return count;
}

}  // namespace librarytest
