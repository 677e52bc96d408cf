#include "service/CreVaduzorSvc.h"

#include <exception>
#include <mutex>

#include "module/ModuleLog.h"
#include "reply/CYmStorageDataCollection.h"
#include "service/CommandService.h"

namespace reVaduzor {

namespace {
using Hold = std::lock_guard<host::RecursiveLock>;
}

CreVaduzorSvc::CreVaduzorSvc() = default;

CreVaduzorSvc::~CreVaduzorSvc() { Close(); }

bool CreVaduzorSvc::Initialize(const std::string& appId, const std::string& userId,
                               const std::string& region) {
    AppId = appId;
    UserId = userId;
    Region = region;
    SetCommandService(WYCmdSvr::wyCmdSvcGetService());
    return true;
}

bool CreVaduzorSvc::Advise(IYmStorageSink* sink) {
    if (!sink) {
        return false;
    }
    Hold hold(ServiceLock);
    SinkSet.emplace(sink, ++AdviseSerial);  // a sink advised before keeps its place
    if (WYCmdSvr::IWYCmdService* service = CommandService()) {
        service->AddEventSink(this);
        ++EventRegistrations[service];
    }
    return true;
}

bool CreVaduzorSvc::Unadvise(IYmStorageSink* sink) {
    if (!sink) {
        return false;
    }
    WYCmdSvr::IWYCmdService* service = nullptr;
    {
        Hold hold(ServiceLock);
        SinkSet.erase(sink);
        service = CommandService();
        if (service) {
            const auto registered = EventRegistrations.find(service);
            if (registered != EventRegistrations.end() && --registered->second == 0) {
                EventRegistrations.erase(registered);
            }
        }
    }
    // Withdrawn with the lock released: the command service may wait here until a delivery to
    // this service has finished, and that delivery may be waiting for the lock.
    if (service) {
        service->RemoveEventSink(this);
    }
    return true;
}

int CreVaduzorSvc::Cancel(TaskId id) {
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

void CreVaduzorSvc::ForgetEventRegistrations() { EventRegistrations.clear(); }

void CreVaduzorSvc::SetClosedToRequests(bool closed) {
    Hold hold(ServiceLock);
    ClosedToRequests = closed;
}

void CreVaduzorSvc::Close() {
    // Withdrawn without the lock: a command service may wait in RemoveEventSink for an event
    // that is still being delivered, and that event needs the lock to finish. The sink it calls
    // may still Advise or Unadvise, so the registrations are taken out under the lock first.
    // Whatever RemoveEventSink throws is dropped: this runs in a destructor.
    std::map<WYCmdSvr::IWYCmdService*, int> registrations;
    {
        Hold hold(ServiceLock);
        registrations.swap(EventRegistrations);
    }
    for (const auto& registration : registrations) {
        for (int i = 0; i < registration.second; ++i) {
            try {
                registration.first->RemoveEventSink(this);
            } catch (...) {
            }
        }
    }

    if (ModuleLog) {
        (*ModuleLog)(kLogLevel).Write("reVaduzor::Close");
        (*ModuleLog)(kLogLevel).Write("Remove TaskMgr, cout = %d",
                                      static_cast<int>(TaskMgr.size()));
        (*ModuleLog)(kLogLevel).Write("Remove StorageCollectionMgr, cout = %d",
                                      static_cast<int>(StorageCollectionMgr.size()));
    }
    StorageCollectionMgr.clear();
    TaskMgr.clear();  // teardown neither stops nor releases what is left
    SinkSet.clear();
}

}  // namespace reVaduzor
