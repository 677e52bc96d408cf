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

// Addresses the task and hands it the request; false as soon as a call fails.
bool Prepare(WYCmdSvr::IWYCmdTask& task, const std::string& userId, int timeOut,
             const unsigned char* bytes, std::uint32_t length) {
    return task.SetTargetName(kTargetName) == 0 && task.SetServiceName(kServiceName) == 0 &&
           task.SetUserId(userId) == 0 && task.SetParameter(kNoParameter) == 0 &&
           task.SetMode(0) == 0 &&
           task.SetTimeout(timeOut > 0 ? timeOut : kDefaultTimeOut) == 0 &&
           task.SetRequestData(bytes, length) == 0;
}

}  // namespace

TaskId CreVaduzorSvc::DispatchRequest(const CollectionHandle& collection,
                                      const std::string& userId, const unsigned char* bytes,
                                      std::uint32_t length, int timeOut,
                                      std::unique_ptr<unsigned char[]> frame) {
    WYCmdSvr::IWYCmdService* service = CommandService();
    if (!service || Closing.load()) {
        return 0;
    }
    WYCmdSvr::IWYCmdTask* const task = service->CreateTask();
    if (!task) {
        return 0;
    }
    // The task is made ready before the lock is taken: it is nobody else's yet, and handing it
    // a large request may take long (the command service copies the bytes).
    TaskId id = 0;
    bool prepared = false;
    try {
        id = task->GetTaskId();
        prepared = Prepare(*task, userId, timeOut, bytes, length);
    } catch (...) {
    }
    // The task has its copy. The frame goes before Send, so that the host's bytes, the frame
    // and the copy (a view of a file, once the task's route reads it) are never all in a 32-bit
    // address space at once.
    frame.reset();
    if (prepared) {
        std::lock_guard<platform::RecursiveLock> hold(ServiceLock);
        if (!Closing.load()) {
            // Both entries exist before Send, so a reply arriving at once finds its request.
            // Send is made under the lock, so that no Cancel or CancelAll ends the task before
            // it was sent; it only hands the task to the command service's threads.
            TaskMgr[id] = task;
            StorageCollectionMgr[id] = collection;
            int sent = -1;
            try {
                sent = task->Send();
            } catch (...) {
            }
            if (sent == 0) {
                return id;
            }
            // Not sent: nothing is left behind, unless an event during Send already ended it.
            EndRequest(id, collection);
            return 0;
        }
    }
    EndTask(task);
    return 0;
}

}  // namespace reVaduzor
