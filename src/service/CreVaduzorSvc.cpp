#include "service/CreVaduzorSvc.h"

#include <exception>
#include <mutex>

#include "reply/CYmStorageDataCollection.h"
#include "service/CallScope.h"
#include "service/CommandService.h"

namespace reVaduzor {

namespace {
using Hold = std::lock_guard<platform::RecursiveLock>;
}

thread_local const CreVaduzorSvc::CallFrame* CreVaduzorSvc::innermostCall = nullptr;

CreVaduzorSvc::CallScope::CallScope(CreVaduzorSvc& service)
    : service_(service), frame_{&service, innermostCall} {
    service_.RunningCalls.fetch_add(1);
    innermostCall = &frame_;
}

CreVaduzorSvc::CallScope::~CallScope() {
    innermostCall = frame_.outer;
    service_.RunningCalls.fetch_sub(1);  // the service may be gone right after
}

int CreVaduzorSvc::CallsOnThisThread() const {
    int calls = 0;
    for (const CallFrame* frame = innermostCall; frame; frame = frame->outer) {
        calls += frame->service == this ? 1 : 0;
    }
    return calls;
}

CreVaduzorSvc::CreVaduzorSvc(std::shared_ptr<CKULog> log)
    : Ids(std::make_shared<const Identity>()), Log(std::move(log)) {}

CreVaduzorSvc::~CreVaduzorSvc() { Close(); }

std::shared_ptr<const CreVaduzorSvc::Identity> CreVaduzorSvc::CurrentIdentity() const {
    std::lock_guard<std::mutex> hold(IdentityMutex);
    return Ids;
}

bool CreVaduzorSvc::Initialize(const std::string& appId, const std::string& userId,
                               const std::string& region) {
    const CallScope call(*this);
    auto identity = std::make_shared<const Identity>(Identity{userId, appId, region});
    {
        std::lock_guard<std::mutex> hold(IdentityMutex);
        Ids = std::move(identity);
    }
    SetCommandService(WYCmdSvr::wyCmdSvcGetService());
    return true;
}

bool CreVaduzorSvc::Advise(IYmStorageSink* sink) {
    if (!sink) {
        return false;
    }
    const CallScope call(*this);
    if (Closing.load()) {
        return false;
    }
    Hold hold(ServiceLock);
    // A closing service registers nothing more: the registration would outlive it.
    if (Closing.load()) {
        return false;
    }
    // A sink advised before keeps its place.
    AdvisedSink& advised =
        SinkSet.emplace(sink, AdvisedSink{++AdviseSerial, nullptr}).first->second;
    if (WYCmdSvr::IWYCmdService* service = CommandService()) {
        service->AddEventSink(this);
        ++EventRegistrations[service];
        if (!advised.registeredWith) {
            advised.registeredWith = service;
        }
    }
    return true;
}

bool CreVaduzorSvc::Unadvise(IYmStorageSink* sink) {
    if (!sink) {
        return false;
    }
    const CallScope call(*this);
    WYCmdSvr::IWYCmdService* service = nullptr;
    {
        Hold hold(ServiceLock);
        const auto advised = SinkSet.find(sink);
        if (advised == SinkSet.end()) {
            return true;  // not advised: the registrations belong to the sinks that are
        }
        service = advised->second.registeredWith;
        SinkSet.erase(advised);
        const auto registered = EventRegistrations.find(service);
        if (registered == EventRegistrations.end()) {
            return true;  // none, or teardown's to withdraw
        }
        if (--registered->second == 0) {
            EventRegistrations.erase(registered);
        }
    }
    // Withdrawn with the lock released: the command service may wait here until a delivery to
    // this service has finished, and that delivery may be waiting for the lock.
    service->RemoveEventSink(this);
    return true;
}

int CreVaduzorSvc::Cancel(TaskId id) {
    const CallScope call(*this);
    Hold hold(ServiceLock);
    // Both entries go before the task is called: Stop may deliver an event on this thread
    // whose sink cancels again, and that call must find neither the task nor a collection
    // whose sinks it would tell.
    WYCmdSvr::IWYCmdTask* task = nullptr;
    const auto entry = TaskMgr.find(id);
    if (entry != TaskMgr.end()) {
        task = entry->second;
        TaskMgr.erase(entry);
    }
    const int cancelled = StorageCollectionMgr.erase(id) == 1 ? 1 : 0;
    EndTask(task);
    return cancelled;
}

void CreVaduzorSvc::CancelAll() {
    Hold hold(ServiceLock);
    // One entry at a time, each out of TaskMgr before its calls: a sink called from inside
    // Stop may cancel tasks further on, which then are no longer here.
    std::exception_ptr failure;
    while (!TaskMgr.empty()) {
        const auto first = TaskMgr.begin();
        WYCmdSvr::IWYCmdTask* task = first->second;
        TaskMgr.erase(first);
        try {
            EndTask(task);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CreVaduzorSvc::EndTask(WYCmdSvr::IWYCmdTask* task) {
    if (!task) {
        return;
    }
    try {
        task->Stop();
    } catch (...) {
        task->Release();  // a task whose Stop failed is still ended, or it would leak
        throw;
    }
    task->Release();
}

void CreVaduzorSvc::EndRequest(TaskId id, const CollectionHandle& collection) {
    const auto entry = StorageCollectionMgr.find(id);
    if (entry == StorageCollectionMgr.end() || entry->second != collection) {
        return;  // cancelled meanwhile, or the id now names a newer request
    }
    StorageCollectionMgr.erase(entry);
    WYCmdSvr::IWYCmdTask* task = nullptr;
    const auto registered = TaskMgr.find(id);
    if (registered != TaskMgr.end()) {
        task = registered->second;
        TaskMgr.erase(registered);
    }
    EndTask(task);
}

CreVaduzorSvc::CollectionHandle CreVaduzorSvc::Deliverable(TaskId id) const {
    // A request whose task is gone (CancelAll) is never delivered, even if its collection is
    // still registered.
    if (Closing.load() || TaskMgr.count(id) == 0) {
        return nullptr;
    }
    const auto entry = StorageCollectionMgr.find(id);
    return entry == StorageCollectionMgr.end() ? nullptr : entry->second;
}

}  // namespace reVaduzor
