// A host built against an installed package: stores a file, fetches it back and compares,
// through the library as any host does. Exits 0 when the bytes came back unchanged.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "reVaduzor/reVaduzor.h"

namespace {

// Turns the library's callback into a blocking call: OnResult copies the answer's first item under
// the mutex, and Wait sleeps until the id it was given is the last one answered. Just the latest
// answer is kept, so requests have to be made and waited for one at a time.
class WaitingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const reVaduzor::IYmStorageData* item = results->GetItem(0);
        // An answer without items counts as a failure, not as status 0.
        status_ = item ? item->GetStatus() : -1;
        int length = 0;
        const unsigned char* data = item ? item->GetData(&length) : nullptr;
        data_ = data ? std::string(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(length))
                     : std::string();
        done_ = id;
        arrived_.notify_all();
        return 0;
    }

    // The first status of the answer to id; data_ holds its bytes.
    int Wait(reVaduzor::TaskId id) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before sleeping, so an answer that came before the call isn't
        // missed.
        arrived_.wait(lock, [&] { return done_ == id; });
        return status_;
    }

    std::string data() {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    reVaduzor::TaskId done_ = 0;
    int status_ = 0;
    std::string data_;
};

}  // namespace

int main() {
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("package-host", "user-1", "CN");
    WaitingSink sink;
    storage->Advise(&sink);

    const std::string text = "stored through an installed package\n";
    const reVaduzor::TaskId put = storage->PutFile(
        1, "/hello.txt", "", 0, "", 0, reinterpret_cast<const unsigned char*>(text.data()),
        static_cast<std::uint32_t>(text.size()));
    // An id of 0 must not be waited for: it equals done_'s initial value and would pass at once
    // with status 0.
    const int putStatus = put > 0 ? sink.Wait(put) : -1;
    const reVaduzor::TaskId get = storage->GetFile(1, "/hello.txt", 0, 0);
    const int getStatus = get > 0 ? sink.Wait(get) : -1;
    const bool same = sink.data() == text;
    std::printf("put: status %d, get: status %d, %s\n", putStatus, getStatus,
                same ? "same bytes" : "different bytes");

    // The sink is a local of main, so it is taken off the service before it goes out of scope.
    storage->Unadvise(&sink);
    reVaduzor::reVaduzorSvcFini();
    return putStatus == 0 && getStatus == 0 && same ? 0 : 1;
}
