#include <mutex>
#include <string>

#include "reply/CYmStorageDataCollection.h"
#include "service/CommandService.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {
const int kDefaultTimeOut = 20000;
// Made once: the task takes them by reference, and every request would otherwise build them.
const std::string kTargetName = "DIZederad";
const std::string kServiceName = "StorageSvc";
const std::string kNoParameter;
}  // namespace

TaskId CreVaduzorSvc::DispatchRequest(const CollectionHandle& collection,
                                      const unsigned char* bytes, std::uint32_t length,
                                      int timeOut) {
    std::lock_guard<host::RecursiveLock> hold(ServiceLock);
    WYCmdSvr::IWYCmdService* service = CommandService();
    if (!service || ClosedToRequests) {
        return 0;
    }
    WYCmdSvr::IWYCmdTask* task = service->CreateTask();
    if (!task) {
        return 0;
    }
    const TaskId id = task->GetTaskId();
    // Both entries exist before Send, so a reply arriving at once finds its request.
    TaskMgr[id] = task;
    StorageCollectionMgr[id] = collection;

    task->SetTargetName(kTargetName);
    task->SetServiceName(kServiceName);
    task->SetUserId(UserId);
    task->SetParameter(kNoParameter);
    task->SetMode(0);
    task->SetTimeout(timeOut > 0 ? timeOut : kDefaultTimeOut);
    task->SetRequestData(bytes, length);
    task->Send();
    return id;
}

}  // namespace reVaduzor
