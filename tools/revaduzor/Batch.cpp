#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "Command.h"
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

void BatchOutcome::Merge(const BatchOutcome& other) {
    done += other.done;
    failed += other.failed;
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    if (!first) {
        first = other.first;
    }
}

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
    auto fail = [&](const Failure& failure) {
        if (failure.code() == ExitCode::interrupted || !keepGoing) {
            throw failure;
        }
        if (failure.status() == WYCmdSvr::kErrorConnectionFailed) {
            // Nothing answers there: the rest would fail alike, one message each.
            for (const auto& flight : inFlight) {
                session.storage().Cancel(flight.first);
            }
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
    auto finished = [&](std::size_t index) {
        doneBytes += jobs[index].bytes;
        if (countFiles) {
            progress.Files(outcome.done + outcome.failed, jobs.size(), doneBytes, totalBytes);
        }
    };
    if (countFiles) {
        progress.Files(0, jobs.size(), 0, totalBytes);
    }
    while (next < jobs.size() || !inFlight.empty()) {
        while (inFlight.size() < static_cast<std::size_t>(std::max(parallel, 1)) &&
               next < jobs.size() && !platform::Interrupted()) {
            const std::size_t index = next++;
            try {
                const reVaduzor::TaskId id = jobs[index].send();
                if (id == -1) {
                    throw Session::RefusedByLibrary(jobs[index].what);
                }
                if (id == 0) {
                    session.Await(id, 0, progress);  // throws the Failure that id means
                }
                inFlight[id] = {index, Clock::now() + std::chrono::milliseconds(command.WaitMs()) +
                                           std::chrono::seconds(10)};
            } catch (const Failure& failure) {
                fail(failure);
                finished(index);
            }
        }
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
        auto [id, reply] = session.AwaitAny(ids, deadline, progress);
        const std::size_t index = inFlight[id].job;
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
