// Many requests from several threads, some stopped at random moments: every request that was
// not stopped ends exactly once, and a stopped one gets at most the event that had already
// begun when Stop was called.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "CmdService.h"
#include "Support.h"

namespace {

using cmdsvctest::EchoService;
using cmdsvctest::WaitUntil;
using WYCmdSvr::IWYCmdTask;

// What one request has gone through. The sender thread and the service's callbacks both touch it,
// hence the atomics; task is a plain pointer because it is set before the record is added to the
// sink.
struct Record {
    IWYCmdTask* task = nullptr;
    std::atomic<bool> stopped{false};  // set once Stop has returned
    std::atomic<int> endings{0};
    // Events that found stopped already set. One is allowed, since an event under way during Stop
    // may reach the check late.
    std::atomic<int> afterStop{0};
    // Callbacks running for this request right now; a second one at the same time counts as an
    // overlap.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

// Finds the record by task id and counts on it. The mutex guards just the map, so callbacks for
// different requests can run side by side.
class CountingSink final : public WYCmdSvr::IWYCmdServiceEvent {
public:
    // Must be called before Send, or an early event would find no record and count as unknown.
    void Add(std::int32_t id, Record* record) {
        std::lock_guard<std::mutex> hold(mutex_);
        records_[id] = record;
    }
    void OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                std::int32_t) override {
        Record* record = Find(taskId);
        if (!record) {
            ++unknown;
            return;
        }
        Enter(*record);
        unsigned char* bytes = nullptr;
        std::int32_t length = 0;
        // The sink owns the buffer it gets back and frees it with delete[]; if none is handed
        // over, bytes stays null and delete[] does nothing.
        record->task->GetReplyData(part, &bytes, &length, 1);
        delete[] bytes;
        // Parts count from 1, so a reply in five parts adds its one ending at part 5.
        if (part == partCount) {
            ++record->endings;
        }
        --record->inside;
    }
    void OnDataError(std::int32_t taskId, std::int32_t, std::int32_t) override {
        Record* record = Find(taskId);
        if (!record) {
            ++unknown;
            return;
        }
        Enter(*record);
        ++record->endings;
        --record->inside;
    }
    std::atomic<int> unknown{0};

private:
    // The pointer is used after the lock is gone. That works because the test keeps its records
    // until the service has been destroyed.
    Record* Find(std::int32_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = records_.find(id);
        return found == records_.end() ? nullptr : found->second;
    }
    static void Enter(Record& record) {
        if (record.stopped) {
            ++record.afterStop;
        }
        // The old value decides: 0 for a lone callback, 1 for a second that enters before the
        // first has left.
        if (record.inside++ > 0) {
            ++record.overlaps;
        }
    }
    std::mutex mutex_;
    std::map<std::int32_t, Record*> records_;
};

TEST(CmdServiceLoad, EveryRequestNotStoppedEndsExactlyOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 400;
    wycmdsvc::Settings settings;
    settings.partSize = 64;
    settings.threads = 4;
    auto service = std::make_unique<wycmdsvc::CmdService>(settings);
    EchoService echo;
    service->locals().Register("T", "Echo", &echo);
    CountingSink sink;
    service->AddEventSink(&sink);

    // All 8 * 400 = 3200 records exist before a thread starts, so the senders only index a fixed
    // vector; thread 2, for example, uses 800 to 1199.
    std::vector<std::unique_ptr<Record>> records(kThreads * kPerThread);
    for (auto& record : records) {
        record = std::make_unique<Record>();
    }
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            // A fixed seed per thread repeats the same choices in each run, while the interleaving
            // still varies.
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            const std::string payload(300, 'p');
            for (int i = 0; i < kPerThread; ++i) {
                Record& record = *records[static_cast<std::size_t>(t * kPerThread + i)];
                IWYCmdTask* task = service->CreateTask();
                record.task = task;
                sink.Add(task->GetTaskId(), &record);
                // Of the values 0 to 15, 0 asks for an unregistered service, 0 to 2 are stopped at
                // once, 3 to 5 after up to 1999 yields, and 6 to 15 run to their end.
                const auto pick = random() % 16;
                task->SetTargetName("T");
                task->SetServiceName(pick == 0 ? "Missing" : "Echo");
                task->SetUserId(std::to_string(1 + random() % 50));
                task->SetTimeout(60000);
                // Sizes run from 0 to 299 bytes; with parts of 64 bytes, 299 needs five.
                const std::size_t size = random() % payload.size();
                task->SetRequestData(reinterpret_cast<const unsigned char*>(payload.data()),
                                     static_cast<std::uint32_t>(size));
                task->Send();
                if (pick < 6) {
                    if (pick >= 3) {
                        for (auto spin = random() % 2000; spin > 0; --spin) {
                            std::this_thread::yield();
                        }
                    }
                    task->Stop();
                    record.stopped = true;
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }

    // This wait has to come before the loop below, whose Stop would cut off requests that are
    // still running.
    for (const auto& record : records) {
        if (!record->stopped) {
            ASSERT_TRUE(WaitUntil([&] { return record->endings.load() > 0; }));
        }
    }
    for (const auto& record : records) {
        record->task->Stop();
        record->task->Release();
    }
    // Once no task is live, the sink can be removed and the counters read without further events
    // changing them.
    EXPECT_TRUE(WaitUntil([&] { return service->LiveTasks() == 0; }));
    service->RemoveEventSink(&sink);
    service.reset();

    int stopped = 0;
    for (const auto& record : records) {
        EXPECT_EQ(record->overlaps.load(), 0);
        if (record->stopped) {
            ++stopped;
            EXPECT_LE(record->endings.load(), 1);
            EXPECT_LE(record->afterStop.load(), 1);
        } else {
            EXPECT_EQ(record->endings.load(), 1);
        }
    }
    // Makes sure the run did exercise Stop, as the checks for stopped requests would otherwise
    // pass unused.
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(sink.unknown.load(), 0);
}

}  // namespace
