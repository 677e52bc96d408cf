// The working command service. Tasks run on a pool of worker threads (the settings' thread
// count); each task's events are delivered one at a time, in order, by the worker that runs it,
// or, for a time-out, by a thread that delivers only such late events. Every IWYCmdService
// call may come from any thread, also with a lock held that event interfaces take: none of
// them waits for a delivery, except RemoveEventSink of an interface's last registration (see
// EventHub::Remove).
//
// Destroy a CmdService only after every task it made is released and every event interface
// removed; the destructor waits for the requests that still run. The process-wide one is never
// destroyed; at exit it is stopped (StopForExit).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <chrono>
#include <unordered_map>

#include "DeadlineTimer.h"
#include "EventHub.h"
#include "LocalRegistry.h"
#include "Route.h"
#include "Settings.h"
#include "WYCmdSvc.h"
#include "WorkerPool.h"

namespace wycmdsvc {

class CmdTask;

class CmdService final : public WYCmdSvr::IWYCmdService {
public:
    // Task ids count up from firstTaskId through the positive numbers, then start again at 1.
    explicit CmdService(Settings settings, std::int32_t firstTaskId = 1);
    ~CmdService();
    CmdService(const CmdService&) = delete;
    CmdService& operator=(const CmdService&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    WYCmdSvr::IWYCmdTask* CreateTask() override;

    const Settings& settings() const { return settings_; }
    LocalRegistry& locals() { return locals_; }
    // Tasks made and not yet freed.
    long LiveTasks() const { return liveTasks_.load(); }

    // For a process that exits while the threads run on: starts nothing more, stops every task
    // not yet freed (released ones included), and returns once no worker runs a request's work
    // any more, so that none still uses what the process tears down next; a worker stuck in a
    // delivery (a sink that never returns, or waits for a lock the exiting thread holds) is
    // not waited for. Waits at most `bound`.
    void StopForExit(std::chrono::milliseconds bound);

private:
    friend class CmdTask;
    void ForgetId(std::int32_t id);  // from Release

    const Settings settings_;
    LocalRegistry locals_;
    const std::unique_ptr<Route> route_;  // null when the settings name no route
    EventHub events_;
    std::atomic<long> liveTasks_{0};

    std::mutex idsMutex_;
    // The tasks not yet released, by id; guarded by idsMutex_.
    std::unordered_map<std::int32_t, std::weak_ptr<CmdTask>> ids_;
    std::int32_t nextId_;                   // guarded by idsMutex_

    // Joined in reverse order: the workers first (they use the timer), the timer next (it uses
    // the late deliveries).
    WorkerPool lateDeliveries_;
    DeadlineTimer timer_;
    WorkerPool workers_;
};

}  // namespace wycmdsvc
