/*
 * Creates the tasks and owns what they share: the route, the event hub, the worker pools and the
 * table of ids in use. A task is entered in the table under a free id, keeps itself alive through
 * its own reference, and leaves the table when the host releases it. At exit the pools are closed
 * first, then the listed tasks are stopped, then the busy threads are watched until they finish or
 * are seen to be held up in deliveries.
 */
#include "CmdService.h"

#include <limits>
#include <thread>
#include <vector>
#include <utility>

#include "CmdTask.h"

namespace wycmdsvc {

namespace {
// Late deliveries are rare (time-outs) and serialised by the host's lock anyway.
constexpr int kLateDeliveryThreads = 1;
}

CmdService::CmdService(Settings settings, std::int32_t firstTaskId)
    : settings_(std::move(settings)),
      route_(settings_.error.empty() ? MakeRoute(settings_, locals_) : nullptr),
      nextId_(firstTaskId > 0 ? firstTaskId : 1),
      lateDeliveries_(kLateDeliveryThreads),
      workers_(settings_.threads) {}

CmdService::~CmdService() = default;

int CmdService::AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    if (!sink) {
        return -1;
    }
    events_.Add(sink);
    return 0;
}

int CmdService::RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    if (!sink) {
        return -1;
    }
    events_.Remove(sink);
    return 0;
}

WYCmdSvr::IWYCmdTask* CmdService::CreateTask() {
    try {
        std::int32_t id;
        {
            std::lock_guard<std::mutex> hold(idsMutex_);
            // Skips ids whose tasks are still unreleased, which matters once the count has
            // wrapped: after 2147483647 comes 1, and if 1 is still held, 2 is tried.
            do {
                id = nextId_;
                nextId_ = nextId_ == std::numeric_limits<std::int32_t>::max() ? 1 : nextId_ + 1;
            } while (ids_.count(id) != 0);
            // The empty entry reserves the id while the task is built without the lock;
            // StopForExit finds nothing to lock in it and passes over it.
            ids_.emplace(id, std::weak_ptr<CmdTask>());
        }
        std::shared_ptr<CmdTask> task;
        try {
            task = std::make_shared<CmdTask>(*this, id);
        } catch (...) {
            ForgetId(id);
            throw;
        }
        // From here the task holds a reference to itself, so the raw pointer returned below
        // outlives this function's shared_ptr.
        task->Adopt(task);
        {
            std::lock_guard<std::mutex> hold(idsMutex_);
            ids_[id] = task;
        }
        return task.get();
    } catch (...) {
        return nullptr;
    }
}

void CmdService::StopForExit(std::chrono::milliseconds bound) {
    workers_.Close();
    lateDeliveries_.Close();
    // Strong references are gathered under the lock and used after it: Stop runs a cancel hook,
    // and a concurrent Release needs idsMutex_ in ForgetId.
    std::vector<std::shared_ptr<CmdTask>> live;
    {
        std::lock_guard<std::mutex> hold(idsMutex_);
        for (const auto& entry : ids_) {
            if (std::shared_ptr<CmdTask> task = entry.second.lock()) {
                live.push_back(std::move(task));
            }
        }
    }
    // Released ones were stopped by Release.
    for (const std::shared_ptr<CmdTask>& task : live) {
        task->Stop();
    }
    live.clear();
    // No delivery starts any more, so one that lasts is stuck: once every worker still busy has
    // been inside one for a while (a delivery to a closed host takes no time), none is waited
    // for.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + bound;
    constexpr auto kSettled = std::chrono::milliseconds(100);
    Clock::time_point settledSince = Clock::now();
    bool settled = false;
    while (Clock::now() < until) {
        const int working = workers_.Busy() + lateDeliveries_.Busy();
        if (working == 0) {
            return;
        }
        // With 3 threads busy and 3 inside deliveries, no request work is left, and if that holds
        // for 100 ms the wait ends. With 3 busy and 2 delivering, one still works, so the count
        // starts afresh.
        if (working <= EventHub::DeliveringThreads()) {
            if (!settled) {
                settled = true;
                settledSince = Clock::now();
            } else if (Clock::now() - settledSince >= kSettled) {
                return;
            }
        } else {
            settled = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CmdService::ForgetId(std::int32_t id) {
    std::lock_guard<std::mutex> hold(idsMutex_);
    ids_.erase(id);
}

}  // namespace wycmdsvc
