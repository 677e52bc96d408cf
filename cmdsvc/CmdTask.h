// One request of a CmdService. Owned by references: the host's (until Release), and one per
// job, armed time-out or delivery that still needs it; freed when the last goes.
//
// Reply parts: part k is delivered once its bytes are complete and it is known whether more
// follow. A part with more after it has count k + 1 and completion flag 0; the last part n has
// count n and flag 1. So the rule "complete on the part whose number equals the count" holds on
// the last part only. An empty reply is one empty part 1 of 1.
// How a reply is cut into parts: ReplyCutter.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "PartBlock.h"
#include "ReplyCutter.h"
#include "Route.h"
#include "WYCmdSvc.h"

namespace wycmdsvc {

class CmdService;

class CmdTask final : public WYCmdSvr::IWYCmdTask,
                      public Exchange,
                      private ReplyCutter::Parts,
                      public std::enable_shared_from_this<CmdTask> {
public:
    CmdTask(CmdService& service, std::int32_t id);
    ~CmdTask();
    CmdTask(const CmdTask&) = delete;
    CmdTask& operator=(const CmdTask&) = delete;

    // The host's reference; Release drops it.
    void Adopt(std::shared_ptr<CmdTask> self) { self_ = std::move(self); }

    // --- IWYCmdTask: 0 when done, -1 when refused (a setter after Send, a second Send, a call
    // after Release) ---
    std::int32_t GetTaskId() override { return id_; }
    int SetMode(int mode) override;
    int SetTargetName(const std::string& target) override;
    int SetServiceName(const std::string& service) override;
    int SetParameter(const std::string& parameter) override;
    int SetRequestData(const unsigned char* bytes, std::uint32_t length) override;
    // Milliseconds from Send to the last part; 0 or less means the default, 20000.
    int SetTimeout(int timeOut) override;
    int SetUserId(const std::string& userId) override;
    int Send() override;
    // Never waits: an event that had begun may still be running; none begins afterwards.
    int Stop() override;
    // Stops the task too. Never waits.
    int Release() override;
    // Only the part being delivered is there; any other part yields null and 0 and returns -1.
    // With flag 1 the part's block itself is handed over (its bytes have a NUL after them), and
    // a later call for that part finds nothing (-1); with any other flag each call gets a
    // new[] copy.
    int GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                     int flag) override;

    // --- Exchange ---
    const Request& request() const override { return request_; }
    std::chrono::steady_clock::time_point deadline() const override { return deadline_; }
    bool ended() const override;
    void SetCancelHook(std::function<void()> hook) override;
    bool Write(const unsigned char* bytes, std::size_t length) override;
    unsigned char* Room(std::size_t& size) override;
    bool Filled(std::size_t length) override;
    unsigned char* RoomForRest(std::size_t& size) override;
    bool Keeps() const override;

    // --- the command service's side ---
    void Run();     // on a worker: carries the request through the route
    void Expire();  // on the timer's thread

private:
    struct Event {
        std::int32_t part = 0;  // 0 for an error
        std::int32_t count = 0;
        std::int32_t error = 0;
        PartBlock bytes;
    };
    int Set(const std::function<void()>& change);
    // Queues event unless the task has ended; a final event ends it. Returns false when
    // refused. When no other thread delivers, delivers here (drainHere) or on a late-delivery
    // thread.
    bool Post(Event event, bool final, bool drainHere);
    void Drain();
    void Deliver(const Event& event);
    void EndTimer();
    // ReplyCutter::Parts: a finished part is posted to the host.
    bool Take(std::int32_t part, std::int32_t count, PartBlock bytes, bool last) override;
    // Marks the task stopped; returns the cancel hook to run outside the lock.
    std::function<void()> StopLocked();

    CmdService& service_;
    const std::int32_t id_;

    mutable std::mutex mutex_;
    std::shared_ptr<CmdTask> self_;  // guarded by mutex_ after Send
    Request request_;                // guarded by mutex_ until Send, then read-only
    int timeout_ = 20000;            // guarded by mutex_
    std::chrono::steady_clock::time_point deadline_;  // set by Send
    bool sent_ = false;              // guarded by mutex_
    bool stopped_ = false;           // guarded by mutex_
    bool ended_ = false;             // stopped, timed out or final event queued; by mutex_
    bool released_ = false;          // guarded by mutex_
    bool draining_ = false;          // a thread delivers pending_; guarded by mutex_
    std::deque<Event> pending_;      // guarded by mutex_
    bool hasCurrent_ = false;        // the part being delivered; guarded by mutex_
    std::int32_t currentPart_ = 0;   // guarded by mutex_
    PartBlock current_;                        // guarded by mutex_
    bool currentTaken_ = false;                // handed to the host; guarded by mutex_
    std::function<void()> cancelHook_;         // guarded by mutex_
    std::uint64_t timerKey_ = 0;               // guarded by mutex_

    // Touched only by the worker running the request.
    ReplyCutter cutter_;
};

}  // namespace wycmdsvc
