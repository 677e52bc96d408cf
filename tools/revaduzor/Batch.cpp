/*
 * Sends a queue of requests with several in flight and hands each answer to its job. RunBatch
 * alternates between filling the free places and waiting for one answer; the answered job's
 * callback may lengthen the queue, so the queue's size is read afresh each time round. Jobs are
 * known by their index in the queue, which must therefore only grow at its end while a batch runs.
 * A memory budget and a pace decide when the next send may go, and failures gather in a
 * BatchOutcome or end the batch.
 */
#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "Command.h"
#include "MemoryBudget.h"
#include "Platform.h"
#include "Progress.h"
#include "WYCmdSvcErrors.h"

namespace revaduzor_cli {

void BatchOutcome::Failed(const Failure& failure) {
    PrintMessage(failure.what());
    ++failed;
    failures.push_back(failure.what());
    if (!first) {
        first = failure;
    }
}

// Prints nothing, as Failed has already printed each message. This outcome's own first failure
// wins, so outcomes must be merged in the order they ran for first to be the earliest.
void BatchOutcome::Merge(const BatchOutcome& other) {
    done += other.done;
    failed += other.failed;
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    if (!first) {
        first = other.first;
    }
}

namespace {

// Sleeps for wait, or until an interrupt.
void Pause(std::chrono::milliseconds wait) {
    // Sleeps in slices of at most 50 ms so that an interrupt is noticed soon: a wait of 120 ms
    // becomes about 50, 50 and 20. A wait of zero returns at once.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!platform::Interrupted() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
    }
}

// Sends job; what it held only while sending goes back to budget, however send ends.
reVaduzor::TaskId SendGivingBack(const Job& job, MemoryBudget& budget) {
    // The destructor runs on a normal return and on a throw alike. It returns framing only; the
    // job's bytes stay taken until finished gives them back.
    struct GiveBack {
        MemoryBudget& budget;
        std::uint64_t bytes;
        ~GiveBack() { budget.Give(bytes); }
    } framed{budget, job.framing};
    return job.send();
}

}  // namespace

BatchOutcome RunBatch(const Command& command, Session& session, std::deque<Job>& jobs,
                      int parallel, Progress& progress, bool countFiles, bool keepGoing) {
    using Clock = std::chrono::steady_clock;
    struct InFlight {
        std::size_t job;
        Clock::time_point deadline;
    };
    BatchOutcome outcome;
    std::uint64_t totalBytes = 0;
    std::uint64_t doneBytes = 0;
    for (const Job& job : jobs) {
        totalBytes += job.bytes;
    }
    std::map<reVaduzor::TaskId, InFlight> inFlight;
    std::size_t next = 0;
    // Either throws, which ends the batch, or records the failure and returns, so that the loop
    // goes on. Callers must not have counted the job yet.
    auto fail = [&](const Failure& failure) {
        if (failure.code() == ExitCode::interrupted || !keepGoing) {
            throw failure;
        }
        if (failure.status() == WYCmdSvr::kErrorConnectionFailed) {
            // Nothing answers there: the rest would fail alike, one message each.
            for (const auto& flight : inFlight) {
                session.storage().Cancel(flight.first);
            }
            // The 1 is the job failing now, which neither count holds yet. With 10 jobs, 3 done
            // and 1 failed before, 5 are left, the cancelled ones among them.
            const std::size_t left = jobs.size() - outcome.done - outcome.failed - 1;
            throw Failure(failure.code(),
                          std::string(failure.what()) + "; stopped, " +
                              std::to_string(left) + " others left undone",
                          failure.status())
                .WithPartial(outcome.done, [&] {
                    std::vector<std::string> all = outcome.failures;
                    all.push_back(failure.what());
                    return all;
                }());
        }
        outcome.Failed(failure);
    };
    // The bytes of the files in flight stay within --max-memory; their pace within --bwlimit.
    MemoryBudget budget(command.limits().maxMemory);
    BandwidthLimit pace(command.limits().bytesPerSecond);
    const Clock::time_point start = Clock::now();
    // Call it once for each job taken from the queue, after its result is counted, because the
    // progress figure is done plus failed.
    auto finished = [&](std::size_t index) {
        budget.Give(jobs[index].bytes);
        doneBytes += jobs[index].bytes;
        if (countFiles) {
            progress.Files(outcome.done + outcome.failed, jobs.size(), doneBytes, totalBytes);
        }
    };
    if (countFiles) {
        progress.Files(0, jobs.size(), 0, totalBytes);
    }
    while (next < jobs.size() || !inFlight.empty()) {
        // TryTake must stay last: it takes the bytes when it succeeds, so a later condition that
        // failed would leave them taken with no job to give them back. A parallel below 1 counts
        // as 1.
        while (inFlight.size() < static_cast<std::size_t>(std::max(parallel, 1)) &&
               next < jobs.size() && !platform::Interrupted() &&
               budget.TryTake(jobs[next].bytes + jobs[next].framing)) {
            const std::size_t index = next++;
            Pause(pace.WaitBefore(jobs[index].bytes, std::chrono::duration_cast<
                                      std::chrono::milliseconds>(Clock::now() - start)));
            try {
                const reVaduzor::TaskId id = SendGivingBack(jobs[index], budget);
                if (id == -1) {
                    throw Session::RefusedByLibrary(jobs[index].what);
                }
                if (id == 0) {
                    session.Await(id, 0, progress);  // throws the Failure that id means
                }
                // The deadline lies 10 seconds past the usual wait: with WaitMs at 20000, a
                // request has 30 seconds from its sending.
                inFlight[id] = {index, Clock::now() + std::chrono::milliseconds(command.WaitMs()) +
                                           std::chrono::seconds(10)};
            } catch (const Failure& failure) {
                fail(failure);
                finished(index);
            }
        }
        // Nothing is in flight when the sends just tried have failed or an interrupt held them
        // back. Without an interrupt, the outer condition decides whether jobs remain.
        if (inFlight.empty()) {
            if (platform::Interrupted()) {
                throw Failure(ExitCode::interrupted, "interrupted; the requests were cancelled");
            }
            continue;
        }
        std::vector<reVaduzor::TaskId> ids;
        Clock::time_point deadline = Clock::time_point::max();
        for (const auto& [id, flight] : inFlight) {
            ids.push_back(id);
            deadline = std::min(deadline, flight.deadline);
        }
        // Waits only to the earliest deadline among those in flight. It stands outside the try, so
        // a Failure thrown here ends the whole batch and not one job.
        auto [id, reply] = session.AwaitAny(ids, deadline, progress);
        const std::size_t index = inFlight[id].job;
        // Erased before done or fail runs, so that the cancelling in fail doesn't touch a request
        // already answered.
        inFlight.erase(id);
        try {
            const std::function<void(Reply&)> done = jobs[index].done;  // done may add jobs
            done(reply);
            ++outcome.done;
        } catch (const Failure& failure) {
            fail(failure);
        }
        finished(index);
    }
    return outcome;
}

}  // namespace revaduzor_cli
