/*
 * Runs one put, one get or a burst of puts through the storage client and prints the elapsed
 * seconds and the peak resident memory on one line of standard output. RunHost reads the file,
 * initializes the storage object, registers a sink, sends the request and then blocks until the
 * sink has its answer or the wait runs out. Sink and waiting caller share their state under a
 * mutex and a condition variable. The sink is registered before anything is sent, so that no
 * answer can arrive without a receiver. Failures are described on standard error and return 1.
 */
#include "HostRun.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "PeakMemory.h"
#include "reVaduzor/reVaduzor.h"

namespace netbench {

namespace {

// Ten minutes, used both as the limit given to each request and as the base for the waits below.
constexpr int kTimeOutMs = 600000;

// Waits for the one answer of the run and keeps what the benchmark checks.
class AnswerSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection* result) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // A result without items leaves the status at -1, which RunHost reports as a failure. Only
        // the length is kept from GetData; the payload itself isn't compared.
        if (result->GetCount() > 0) {
            const reVaduzor::IYmStorageData* header = result->GetItem(0);
            status_ = header->GetStatus();
            int length = 0;
            header->GetData(&length);
            length_ = length;
        }
        // Set under the mutex, so a waiting caller either sees the flag when it checks or is woken
        // by the notification.
        done_ = true;
        changed_.notify_all();
        return 0;
    }

    // The answer's status and payload length, or false when none came.
    bool Wait(int& status, long long& length) {
        std::unique_lock<std::mutex> hold(mutex_);
        // Waits 605,000 ms, five seconds longer than the request's own limit, which leaves time
        // for an answer about a timeout to arrive. The predicate handles an answer that came
        // before the wait began, as well as spurious wakeups.
        const bool came = changed_.wait_for(hold, std::chrono::milliseconds(kTimeOutMs + 5000),
                                            [this] { return done_; });
        status = status_;
        length = length_;
        return came;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    int status_ = -1;
    long long length_ = 0;
};

// kConcurrentPuts stores of the file at once, each under a name of its own.
constexpr int kConcurrentPuts = 16;

// Counts the answers of several requests, and those that failed.
class AllAnswers final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection* result) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // An empty result counts as a failure, just like a nonzero status.
        const bool ok = result->GetCount() > 0 && result->GetItem(0)->GetStatus() == 0;
        ++answers_;
        failures_ += ok ? 0 : 1;
        changed_.notify_all();
        return 0;
    }
    // Returns false when fewer than count answers came in time; failures then covers only those
    // that did arrive.
    bool Wait(int count, int& failures) {
        std::unique_lock<std::mutex> hold(mutex_);
        const bool all = changed_.wait_for(hold, std::chrono::milliseconds(kTimeOutMs),
                                           [&] { return answers_ >= count; });
        failures = failures_;
        return all;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int answers_ = 0;
    int failures_ = 0;
};

// The time until the last answer, and the host's peak memory, as the single operations print.
int RunConcurrentPuts(reVaduzor::IYmStorage& storage, const std::vector<unsigned char>& content) {
    AllAnswers all;
    storage.Advise(&all);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConcurrentPuts; ++i) {
        // The names run from /concurrent-0.bin to /concurrent-15.bin, so no two puts store to the
        // same path. All of them send from the one buffer, which the caller keeps alive during the
        // wait.
        const reVaduzor::TaskId id =
            storage.PutFile(1, "/concurrent-" + std::to_string(i) + ".bin", "", 0, "",
                            kTimeOutMs, content.data(), static_cast<std::uint32_t>(content.size()));
        if (id <= 0) {
            std::fprintf(stderr, "put %d was not sent\n", i);
            return 1;
        }
    }
    int failures = 0;
    const bool answered = all.Wait(kConcurrentPuts, failures);
    // The clock is read before the sink is removed and the service shut down, so neither adds to
    // the time.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    storage.Unadvise(&all);
    reVaduzor::reVaduzorSvcFini();
    if (!answered || failures != 0) {
        std::fprintf(stderr, "concurrent puts: answered %d, %d failed\n", answered, failures);
        return 1;
    }
    std::printf("%.6f %lld\n", seconds, PeakResidentBytes());
    return 0;
}

}  // namespace

// For a get, the local file serves only to tell the expected length; for the put modes it is also
// the content to send.
int RunHost(const std::string& mode, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "can't read %s\n", file.c_str());
        return 1;
    }
    in.seekg(0, std::ios::end);
    const long long expected = static_cast<long long>(in.tellg());
    in.seekg(0);
    std::vector<unsigned char> content;
    // A get leaves the vector empty, so the peak memory printed at the end isn't raised by a local
    // copy of the file.
    if (mode == "put" || mode == "concurrent-puts") {
        content.resize(static_cast<std::size_t>(expected));
        in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(expected));
    }

    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("bench", "u1", "CN");
    if (mode == "concurrent-puts") {
        return RunConcurrentPuts(*storage, content);
    }
    AnswerSink sink;
    storage->Advise(&sink);

    // Reading the file and initializing the storage object are already done here, so the time
    // covers just the request and its answer.
    const auto start = std::chrono::steady_clock::now();
    const reVaduzor::TaskId id =
        mode == "put" ? storage->PutFile(1, "/bench.bin", "", 0, "", kTimeOutMs, content.data(),
                                         static_cast<std::uint32_t>(content.size()))
                      : storage->GetFile(1, "/bench.bin", 0, kTimeOutMs);
    int status = -1;
    long long length = 0;
    // An id of zero or less skips the wait, since no answer would come; status then stays -1 and
    // the run is reported as failed.
    const bool answered = id > 0 && sink.Wait(status, length);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    storage->Unadvise(&sink);
    reVaduzor::reVaduzorSvcFini();
    // The length is checked for a get alone, where the answer has to carry as many bytes as the
    // local file; a put is judged by its status.
    if (!answered || status != 0 || (mode == "get" && length != expected)) {
        std::fprintf(stderr, "%s: task %d, answered %d, status %d, %lld of %lld bytes\n",
                     mode.c_str(), id, answered, status, length, expected);
        return 1;
    }
    std::printf("%.6f %lld\n", seconds, PeakResidentBytes());
    return 0;
}

}  // namespace netbench
