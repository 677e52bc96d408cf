// The daemon's upload sweeper: its first sweep runs beside the daemon, never before it serves.
#include "UploadSweeper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "storagesvc/Backend.h"

namespace {

using storagesvc::StoreResult;

// A store whose sweep waits until the test lets it go (or a bound passes, so a sweeper that
// waits for its own sweep fails rather than hangs).
class HeldSweeps final : public storagesvc::Backend {
public:
    // The storage calls all answer with failure, because this test stores nothing and the sweep is
    // the one call with behaviour of its own.
    StoreResult OpenDisk(const storagesvc::DiskRef&) override { return StoreResult::failed; }
    storagesvc::EntryKind Probe(const storagesvc::DiskRef&, const storagesvc::Names&) override {
        return storagesvc::EntryKind::error;
    }
    StoreResult List(const storagesvc::DiskRef&, const storagesvc::Names&,
                     std::vector<storagesvc::EntryInfo>&, bool&) override {
        return StoreResult::failed;
    }
    StoreResult OpenRead(const storagesvc::DiskRef&, const storagesvc::Names&,
                         std::unique_ptr<storagesvc::FileReader>&) override {
        return StoreResult::failed;
    }
    StoreResult CreateWriter(const storagesvc::DiskRef&, const storagesvc::Names&, storagesvc::Deadline,
                             std::unique_ptr<storagesvc::FileWriter>&) override {
        return StoreResult::failed;
    }
    StoreResult RemoveFile(const storagesvc::DiskRef&, const storagesvc::Names&,
                           std::uint64_t*) override {
        return StoreResult::failed;
    }
    StoreResult Rename(const storagesvc::DiskRef&, const storagesvc::Names&, const storagesvc::Names&,
                       std::string&) override {
        return StoreResult::failed;
    }
    StoreResult MakeFolder(const storagesvc::DiskRef&, const storagesvc::Names&) override {
        return StoreResult::failed;
    }
    StoreResult RemoveFolder(const storagesvc::DiskRef&, const storagesvc::Names&) override {
        return StoreResult::failed;
    }
    bool Reachable() override { return true; }
    bool ReadersHoldWriters() const override { return false; }

    // Records a sweep after its wait ends, whichever way it ended, so First() gets an answer even
    // when Let() comes too late.
    std::size_t RemoveStaleUploads(std::chrono::seconds olderThan) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before waiting, so a Let() that ran before the sweep started is
        // not lost. The wait releases the mutex, which Let() needs to set the flag.
        const bool let = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return let_; });
        sweeps_.push_back(Sweep{olderThan, let});
        // Both waits share this condition variable, so all waiters are woken and each checks its
        // own predicate again.
        changed_.notify_all();
        return 0;
    }

    void Let() {
        std::lock_guard<std::mutex> lock(mutex_);
        let_ = true;
        changed_.notify_all();
    }
    struct Sweep {
        std::chrono::seconds olderThan;
        bool let;  // false: it ran out of time waiting
    };
    // Has no time limit of its own: it returns once a sweep has been recorded and would block for
    // good if none were ever started.
    Sweep First() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !sweeps_.empty(); });
        return sweeps_.front();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_ and never set back, so sweeps after the first pass without waiting.
    bool let_ = false;
    std::vector<Sweep> sweeps_;
};

TEST(UploadSweeperTest, TheDaemonServesWhileItsFirstSweepRuns) {
    auto backend = std::make_shared<HeldSweeps>();
    storagesvc::Settings settings;
    settings.backend = backend;
    storagesvc::StorageService storage(settings);
    storaged::RequestLog log;
    // Declared after storage and log, so it is destroyed before either of them.
    const storaged::UploadSweeper sweeper(storage, log, std::chrono::seconds(3600));
    // Built while its sweep still waits: the daemon goes on to listen.
    backend->Let();
    const HeldSweeps::Sweep first = backend->First();
    // A constructor that waited for its sweep would reach Let() after the ten seconds had run out,
    // and this would be false.
    EXPECT_TRUE(first.let);
    // The first sweep takes uploads of any age; the 3600 seconds given to the constructor do not
    // apply to it.
    EXPECT_EQ(first.olderThan, std::chrono::seconds(0));
}

}  // namespace
