// A stored file's pieces written on a thread of their own, in order, while the caller receives
// the next one: receiving and writing overlap instead of taking turns, so a large file costs
// about the longer of the two. Used from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "storagesvc/Backend.h"

namespace storagesvc {

class WriteBehind {
public:
    explicit WriteBehind(FileWriter& file);
    // Waits for the pieces queued.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a piece, which must stay as it is until a Settle that leaves it out has returned.
    // Written on the caller's thread when no thread can be had.
    void Write(const unsigned char* bytes, std::size_t length);
    // Returns once every piece but the `leavePieces` newest is written; false once any write
    // failed (the pieces after it are dropped).
    bool Settle(std::size_t leavePieces = 0);

private:
    void Run();

    FileWriter& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<const unsigned char*, std::size_t>> queued_;  // guarded by mutex_
    bool busy_ = false;      // guarded by mutex_
    bool failed_ = false;    // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;     // last: it starts once the rest is there
};

}  // namespace storagesvc
