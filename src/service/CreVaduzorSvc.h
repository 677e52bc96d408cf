// The object behind the host's IYmStorage pointer, and the receiver of the command service's
// events. Owned by ServiceHandle; destroyed only through this type.
//
// ServiceLock guards SinkSet, TaskMgr, StorageCollectionMgr, EventRegistrations and
// ClosedToRequests. It is held for the whole of Advise (after its null test), Cancel, CancelAll,
// DispatchRequest, OnData and OnDataError, and by nothing else. Unadvise holds it while it
// updates its state and releases it before RemoveEventSink, which may wait for a delivery that
// waits for the lock; teardown withdraws its registrations without it too. The holding thread
// may take it again, so a sink may call back into the service from inside OnResult.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <boost/shared_ptr.hpp>

#include "RecursiveLock.h"
#include "WYCmdSvc.h"
#include "reVaduzor/IYmStorage.h"

namespace reVaduzor {

class CYmStorageDataCollection;
class CRequestBuilder;

// Orders task ids as unsigned 32-bit numbers.
struct TaskIdOrder {
    bool operator()(TaskId a, TaskId b) const {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
};

class CreVaduzorSvc final : public IYmStorage, public WYCmdSvr::IWYCmdServiceEvent {
public:
    CreVaduzorSvc();
    ~CreVaduzorSvc();
    CreVaduzorSvc(const CreVaduzorSvc&) = delete;
    CreVaduzorSvc& operator=(const CreVaduzorSvc&) = delete;

    // IYmStorage
    bool Initialize(const std::string& appId, const std::string& userId,
                    const std::string& region) override;
    bool Advise(IYmStorageSink* sink) override;
    bool Unadvise(IYmStorageSink* sink) override;
    TaskId PutFile(int diskId, const std::string& pathName, const std::string& lastUpdate,
                   int option, const std::string& tags, int timeOut, const unsigned char* data,
                   std::uint32_t dataLength) override;
    TaskId GetFile(int diskId, const std::string& pathName, int reserved, int timeOut) override;
    TaskId ListFolder(int diskId, const std::string& folderName) override;
    TaskId FileAct04(int diskId, const std::string& pathName, int timeOut) override;
    TaskId RenameFile(int diskId, const std::string& pathName, const std::string& newName,
                      int timeOut) override;
    TaskId FolderAct06(int diskId, const std::string& folderName, const std::string& subFolder,
                       int timeOut) override;
    TaskId FolderAct07(int diskId, const std::string& folderName, const std::string& subFolder,
                       int timeOut) override;
    // Takes the id out of both registries, then stops and releases its task. A failure raised
    // by Stop or Release reaches the caller with the request already gone: a later Cancel
    // returns 0 and does not touch the task again.
    int Cancel(TaskId id) override;

    // IWYCmdServiceEvent
    void OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                std::int32_t completes) override;
    void OnDataError(std::int32_t taskId, std::int32_t errorCode,
                     std::int32_t reserved) override;

    // Stops and releases every registered task, in ascending unsigned id order, and empties
    // TaskMgr. Called by reVaduzorSvcFini. A failure raised by Stop or Release does not stop
    // the walk: every task is still ended once, and the first failure is rethrown at the end.
    void CancelAll();

    // While closed, every request returns 0 without reaching the command service.
    // reVaduzorSvcFini closes the service before CancelAll, so that a sink still being called
    // while the service goes down can't leave a task behind that nothing stops.
    void SetClosedToRequests(bool closed);

    // Forgets the event registrations, so that teardown makes no call to the command service.
    // For a process that exits without reVaduzorSvcFini: the command service's threads are gone.
    void ForgetEventRegistrations();

    // The encoding name a request declares, chosen from Region.
    std::string_view GetEncoding() const;

    // The path rule: false, with path unchanged, when it holds ":" or "%"; otherwise turns
    // backslashes into slashes and every run of slashes into one. Works on the characters of the
    // host's multibyte code page.
    static bool NormalizePath(std::string& path);

    // Hands one framed request to a new command task and registers it. The task id, or 0 when
    // nothing was sent. Failures raised by the command service pass through, lock released.
    TaskId DispatchRequest(const boost::shared_ptr<CYmStorageDataCollection>& collection,
                           const unsigned char* bytes, std::uint32_t length, int timeOut);

private:
    enum class Action { ListFolder = 1, GetFile, PutFile, FileAct04, RenameFile, FolderAct06,
                        FolderAct07 };

    // valueBytes: the size of the values the operation will add, to size the buffer once.
    CRequestBuilder OpenRequest(Action action, std::size_t valueBytes) const;
    // Appends the payload to the framed document, makes the result collection and dispatches.
    TaskId SendRequest(Action action, std::string framed, const unsigned char* payload,
                       std::uint32_t payloadLength, int timeOut);
    TaskId SendFolderPair(Action action, int diskId, const std::string& folderName,
                          const std::string& subFolder, int timeOut);
    // Calls OnResult on every sink advised before the call and still advised when its turn
    // comes, in SinkSet order, then erases the request's collection. Raises nothing.
    void DeliverResult(TaskId id,
                       const boost::shared_ptr<CYmStorageDataCollection>& collection);
    void Close();
    // Stop, then Release, each called once; Release also when Stop throws. The caller has taken
    // the task out of TaskMgr first. Nothing for a null task.
    static void EndTask(WYCmdSvr::IWYCmdTask* task);

    using CollectionHandle = boost::shared_ptr<CYmStorageDataCollection>;

    std::string UserId;
    std::string AppId;
    std::string Region;
    host::RecursiveLock ServiceLock;
    // The advised sinks, in the order the reply events call them, each with the serial number
    // of the Advise that added it: a notification calls only sinks advised before it began.
    std::map<IYmStorageSink*, std::uint64_t> SinkSet;
    std::uint64_t AdviseSerial = 0;
    std::map<TaskId, WYCmdSvr::IWYCmdTask*, TaskIdOrder> TaskMgr;
    std::map<TaskId, CollectionHandle, TaskIdOrder> StorageCollectionMgr;
    // AddEventSink calls not yet matched by RemoveEventSink, per command service; teardown
    // withdraws them so that no event can reach a destroyed service.
    std::map<WYCmdSvr::IWYCmdService*, int> EventRegistrations;
    bool ClosedToRequests = false;
};

}  // namespace reVaduzor
