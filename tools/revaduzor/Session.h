// The tool as a host of the library: gets the storage service, initialises it, advises one
// sink, and waits for the answer to each request it sends. One per command, on the main
// thread; the destructor unadvises and shuts the library down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ExitCode.h"
#include "Settings.h"
#include "reVaduzor/reVaduzor.h"

namespace revaduzor_cli {

class Progress;

// One result item, copied out of the library's collection.
struct Item {
    int status = 0;
    int diskId = 0;
    std::string path;
    std::string lastUpdate;
    std::string size;  // the file's bytes in decimal, where the reply gives them
    std::string dataType;
    // The payload, unless a writer took it (then empty, with its size in dataBytes).
    std::vector<unsigned char> data;
    std::size_t dataBytes = 0;
    // False when the writer could not write the payload.
    bool written = true;
};

// Takes a successful item's payload inside OnResult, on the library's thread, so that the
// tool never holds a second copy; false when it could not write it all.
using PayloadWriter = std::function<bool(const unsigned char* bytes, std::size_t length)>;

struct Reply {
    int type = 0;
    std::vector<Item> items;
    // The first status other than success among the items, else 0.
    int Status() const;
};

class Session final : public reVaduzor::IYmStorageSink {
public:
    explicit Session(const Settings& settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    reVaduzor::IYmStorage& storage() { return *storage_; }

    // Set before the request is sent; payloads of later answers go to writer.
    void WritePayloadsTo(PayloadWriter writer) { writer_ = std::move(writer); }
    // The payload of the answer to id goes to writer. An answer that came before this call
    // holds its payload in its item instead.
    void WritePayloadOf(reVaduzor::TaskId id, PayloadWriter writer);

    // Waits for the answer to the request that returned id. Throws Failure for a refused
    // (-1) or unsent (0) request, an interrupt (after cancelling it) or no answer in time.
    // waitMs is the request's own time-out: the command service answers within it.
    Reply Await(reVaduzor::TaskId id, int waitMs, Progress& progress);

    // What a request the library refused (-1) fails with; what names the request, or is empty.
    static Failure RefusedByLibrary(const std::string& what);

    // Waits for the answer to any of ids (each one a request that was sent) until deadline;
    // returns which and its reply, and forgets the id's writer. Throws Failure after
    // cancelling every one of ids on an interrupt or when the deadline passes.
    std::pair<reVaduzor::TaskId, Reply> AwaitAny(const std::vector<reVaduzor::TaskId>& ids,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 Progress& progress);

    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override;

    // Whether a pause before sending a refused request again is said on standard error.
    void TellPauses(bool tell) { tellPauses_ = tell; }

private:
    // Says a pause the command service made since the last one said; called while waiting.
    void TellNewPause(Progress& progress);

    bool tellPauses_ = true;
    std::uint64_t pausesTold_ = 0;
    reVaduzor::IYmStorage* storage_ = nullptr;
    PayloadWriter writer_;
    std::map<reVaduzor::TaskId, PayloadWriter> writers_;  // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<reVaduzor::TaskId, Reply> replies_;  // answers may come before Send returns
};

}  // namespace revaduzor_cli
