// Several host threads issue a few thousand requests, cancelling some at random, while one sink
// issues more requests from inside OnResult. Every request not cancelled reaches every sink
// exactly once; a cancelled one at most once, and never after its Cancel returned.
#include <set>
#include <thread>

#include "HostSession.h"

namespace librarytest {
namespace {

constexpr int kThreads = 4;
constexpr int kRequestsPerThread = 600;
// Bounds the requests made from inside OnResult. Without it the result of each follow-up would
// issue another one and the run would not end.
constexpr int kFollowUps = 300;

// The requests of the run, as the host threads and the sink issue and cancel them.
class Ledger {
public:
    void Issued(reVaduzor::TaskId id) {
        std::lock_guard<std::mutex> hold(mutex_);
        issued_.insert(id);
    }
    void Cancelled(reVaduzor::TaskId id) {
        std::lock_guard<std::mutex> hold(mutex_);
        cancelled_.insert(id);
    }
    bool WasCancelled(reVaduzor::TaskId id) const {
        std::lock_guard<std::mutex> hold(mutex_);
        return cancelled_.count(id) != 0;
    }
    // Hands back a copy made under the lock, so the caller can walk it while other threads go on
    // issuing and cancelling.
    std::set<reVaduzor::TaskId> Kept() const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::set<reVaduzor::TaskId> kept;
        for (reVaduzor::TaskId id : issued_) {
            if (!cancelled_.count(id)) {
                kept.insert(id);
            }
        }
        return kept;
    }
    std::size_t IssuedCount() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return issued_.size();
    }

private:
    mutable std::mutex mutex_;
    std::set<reVaduzor::TaskId> issued_;
    std::set<reVaduzor::TaskId> cancelled_;
};

using Load = HostSession;

TEST_F(Load, EveryRequestNotCancelledReachesEverySinkOnce) {
    ASSERT_EQ(PutAndWait("/small.txt", "small").status(), 0);
    ASSERT_EQ(PutAndWait("/large.bin", RandomBytes(150 * 1024, 2)).status(), 0);

    Ledger ledger;
    std::atomic<int> lateResults{0};
    std::atomic<int> badResults{0};
    std::atomic<int> followUps{0};
    std::atomic<int> followUpsRecorded{0};
    RecordingSink second;
    ASSERT_TRUE(storage_->Advise(&second));
    // Runs for the results of both sinks. A cancelled id counts as late whatever its status; a
    // non-zero status counts as bad only while the id is not marked cancelled.
    const auto check = [&](reVaduzor::TaskId id, const Result& result) {
        if (ledger.WasCancelled(id)) {
            ++lateResults;
        } else if (result.status() != 0) {
            ++badResults;
        }
    };
    sink_.SetThen([&](reVaduzor::TaskId id, const Result& result) {
        check(id, result);
        // fetch_add returns the value before the addition, so the calls that get 0 to 299 each
        // send one request and the call that gets 300 sends none. Results of follow-ups are
        // counted here too.
        if (followUps.fetch_add(1) < kFollowUps) {
            const reVaduzor::TaskId next = storage_->GetFile(kDisk, "/small.txt", 0, 0);
            if (next > 0) {
                ledger.Issued(next);
            }
            // Raised after the ledger has the id, and also when the request returned no positive
            // id. Once the count is 300, the ledger therefore holds every follow-up that was
            // accepted.
            ++followUpsRecorded;
        }
    });
    second.SetThen(check);

    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            // Fixed seeds 1 to 4 give each thread the same draws in every run; the interleaving of
            // the threads still differs.
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<reVaduzor::TaskId> mine;
            for (int i = 0; i < kRequestsPerThread; ++i) {
                reVaduzor::TaskId id = 0;
                switch (random() % 3) {
                    case 0: id = storage_->ListFolder(kDisk, "/"); break;
                    case 1: id = storage_->GetFile(kDisk, "/small.txt", 0, 0); break;
                    default: id = storage_->GetFile(kDisk, "/large.bin", 0, 0); break;
                }
                // Inside the lambda a failed ASSERT returns from this thread's work only; the
                // other hosts go on.
                ASSERT_GT(id, 0);
                ledger.Issued(id);
                mine.push_back(id);
                // Cancel one request in eight: just sent, or one sent a while ago.
                if (random() % 8 == 0) {
                    // The id just sent is already in the vector, so the modulus is never zero. The
                    // victim may have been answered or cancelled before, so the value Cancel
                    // returns proves nothing here.
                    const reVaduzor::TaskId victim = mine[random() % mine.size()];
                    storage_->Cancel(victim);
                    // Recorded after Cancel has returned. Marked any earlier, a result delivered
                    // while Cancel was still running would be counted as late.
                    ledger.Cancelled(victim);
                }
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }

    // The follow-ups are all issued once enough results came.
    EXPECT_TRUE(sink_.WaitFor([&](const std::map<reVaduzor::TaskId, int>&) {
        return followUpsRecorded.load() == kFollowUps;
    }));
    // Taken after the hosts are joined and the follow-ups recorded, because each of those adds ids
    // that both sinks have to hear.
    const std::set<reVaduzor::TaskId> kept = ledger.Kept();
    for (RecordingSink* sink : {&sink_, &second}) {
        EXPECT_TRUE(sink->WaitFor([&](const std::map<reVaduzor::TaskId, int>& heard) {
            for (reVaduzor::TaskId id : ledger.Kept()) {
                if (!heard.count(id)) {
                    return false;
                }
            }
            return true;
        })) << "requests left unanswered";
    }
    // Both sinks are taken off before the test's locals go: the second sink is one of them, and
    // the callback of the first refers to the ledger and the counters.
    storage_->Unadvise(&second);
    storage_->Unadvise(&sink_);
    sink_.SetThen(nullptr);

    // The hosts alone make 4 * 600 = 2400 requests; the follow-ups can raise the count to 2700.
    EXPECT_GE(ledger.IssuedCount(), static_cast<std::size_t>(kThreads * kRequestsPerThread));
    for (RecordingSink* sink : {&sink_, &second}) {
        // Cancelled ids are looked at too: one that was heard before its Cancel may appear here,
        // but not twice.
        for (const auto& [id, times] : sink->HeardAll()) {
            EXPECT_EQ(times, 1) << "task " << id;
        }
    }
    EXPECT_EQ(lateResults.load(), 0);
    EXPECT_EQ(badResults.load(), 0);
    for (reVaduzor::TaskId id : kept) {
        EXPECT_EQ(second.Heard(id), sink_.Heard(id)) << "task " << id;
    }
}

}  // namespace
}  // namespace librarytest
