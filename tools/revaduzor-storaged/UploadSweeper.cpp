#include "UploadSweeper.h"

#include <algorithm>
#include <string>

namespace storaged {

UploadSweeper::UploadSweeper(storagesvc::StorageService& storage, RequestLog& log,
                             std::chrono::seconds longest)
    : storage_(storage), log_(log), longest_(longest) {
    // Often enough that a leftover goes soon after it is due, seldom enough that a large
    // store is not walked all the time.
    const auto period =
        std::clamp<std::chrono::seconds>(longest_ / 2, std::chrono::seconds(1), std::chrono::minutes(10));
    thread_ = std::thread([this, period] {
        // The first sweep runs here too, so the daemon serves at once however large the store.
        // No upload of this daemon is older than it, and the store leaves another daemon's
        // running uploads (and this one's that begin meanwhile) alone at any age.
        Sweep(std::chrono::seconds(0));
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return ending_; })) {
            lock.unlock();
            Sweep(longest_);
            lock.lock();
        }
    });
}

UploadSweeper::~UploadSweeper() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void UploadSweeper::Sweep(std::chrono::seconds olderThan) {
    const std::size_t removed = storage_.RemoveStaleUploads(olderThan);
    if (removed != 0) {
        RequestRecord record;
        record.peer = "-";
        record.note = "removed " + std::to_string(removed) + " temporaries of uploads cut off";
        log_.Write(record);
    }
}

}  // namespace storaged
