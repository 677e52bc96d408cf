// Many requests at once through the one storage service: up to a number of them in flight,
// each answer taken as it arrives and the next request sent in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExitCode.h"
#include "Session.h"

namespace revaduzor_cli {

class Command;
class Progress;

struct Job {
    // Sends the request on the main thread; returns its task id. May throw Failure.
    std::function<reVaduzor::TaskId()> send;
    // Takes the answer on the main thread. May throw Failure, which fails this job alone.
    std::function<void(Reply&)> done;
    // What it moves, for progress; what it holds in memory until its answer (--max-memory).
    std::uint64_t bytes = 0;
    // What it holds besides while send runs: a put's source, read or mapped while the library
    // frames a copy of it.
    std::uint64_t framing = 0;
    // What it is, as its failures name it ("put 'a.txt' to /a.txt").
    std::string what;
};

struct BatchOutcome {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::optional<Failure> first;  // the first failure
    std::vector<std::string> failures;  // each failure's message

    // Says failure on standard error and counts it.
    void Failed(const Failure& failure);
    // Adds what other ran into.
    void Merge(const BatchOutcome& other);
};

// Runs jobs, parallel at a time; a job's done may add further jobs. With keepGoing a job that
// fails says so on standard error and the others go on; without, its Failure is thrown. An
// interrupt cancels what is in flight and throws. Draws files and bytes of the totals on
// progress when countFiles.
BatchOutcome RunBatch(const Command& command, Session& session, std::deque<Job>& jobs,
                      int parallel, Progress& progress, bool countFiles, bool keepGoing = true);

}  // namespace revaduzor_cli
