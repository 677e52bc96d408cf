// A job run on pieces of memory on a thread of its own, in the order they were handed over,
// while the caller goes on with the next: hashing a body behind its receiving, or writing a
// file's pieces while the next one is received, so that the two overlap instead of taking
// turns. Used from one thread; the pieces must stay as they are until a Settle that leaves
// them out has returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace piecework {

class PieceWorker {
public:
    // False from the job drops the pieces after it and makes Settle say so.
    using Job = std::function<bool(const unsigned char* piece, std::size_t length)>;

    // Pieces are run on the caller's thread when no thread can be had.
    explicit PieceWorker(Job job);
    // Runs the pieces still queued, then stops.
    ~PieceWorker();
    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    void Add(const unsigned char* piece, std::size_t length);
    // Returns once every piece but the `leavePieces` newest is done with; false once the job
    // failed.
    bool Settle(std::size_t leavePieces = 0);

private:
    void Run();

    const Job job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<const unsigned char*, std::size_t>> queued_;  // guarded by mutex_
    bool busy_ = false;      // guarded by mutex_
    bool failed_ = false;    // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;     // last: it starts once the rest is there
};

}  // namespace piecework
