#include "service/CreVaduzorSvc.h"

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
    Hold hold(ServiceLock);
    SinkSet.erase(sink);
    if (WYCmdSvr::IWYCmdService* service = CommandService()) {
        service->RemoveEventSink(this);
        const auto registered = EventRegistrations.find(service);
        if (registered != EventRegistrations.end() && --registered->second == 0) {
            EventRegistrations.erase(registered);
        }
    }
    return true;
}

int CreVaduzorSvc::Cancel(TaskId id) {
    Hold hold(ServiceLock);
    const auto task = TaskMgr.find(id);
    if (task != TaskMgr.end()) {
        if (task->second) {
            task->second->Stop();
            task->second->Release();
        }
        TaskMgr.erase(task);
    }
    return StorageCollectionMgr.erase(id) == 1 ? 1 : 0;
}

void CreVaduzorSvc::CancelAll() {
    Hold hold(ServiceLock);
    for (const auto& entry : TaskMgr) {
        if (entry.second) {
            entry.second->Stop();
            entry.second->Release();
        }
    }
    TaskMgr.clear();
}

void CreVaduzorSvc::Close() {
    // Withdrawn without the lock: a command service may wait in RemoveEventSink for an event
    // that is still being delivered, and that event needs the lock to finish.
    for (const auto& registration : EventRegistrations) {
        for (int i = 0; i < registration.second; ++i) {
            registration.first->RemoveEventSink(this);
        }
    }
    EventRegistrations.clear();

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
