/*
 * Hands out tasks under unique ids and passes event interfaces on to the hub. CreateTask records
 * each id in ids_, and the task's Release takes it out through ForgetId, so an id is not given
 * again while its task is unreleased. Failures come back as -1 or a null pointer.
 */
#include "CmdService.h"

#include <limits>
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
            do {
                id = nextId_;
                // Goes from 2147483647 back to 1, as one more would overflow; the loop then skips
                // ids still in use.
                nextId_ = nextId_ == std::numeric_limits<std::int32_t>::max() ? 1 : nextId_ + 1;
            } while (ids_.count(id) != 0);
            ids_.insert(id);
        }
        auto task = std::make_shared<CmdTask>(*this, id);
        // The local reference ends with this call, so the task keeps one to itself until Release.
        task->Adopt(task);
        return task.get();
    } catch (...) {
        return nullptr;
    }
}

void CmdService::ForgetId(std::int32_t id) {
    std::lock_guard<std::mutex> hold(idsMutex_);
    ids_.erase(id);
}

}  // namespace wycmdsvc
