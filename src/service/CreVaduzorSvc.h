// The object behind the host's IYmStorage pointer, and the receiver of the command service's
// events: the one owner of the sinks, the two request registries, the lock that guards them and
// the service's lifetime. Owned by ServiceHandle; destroyed only through this type.
//
// ServiceLock guards SinkSet, TaskMgr, StorageCollectionMgr, EventRegistrations and Retiring.
// It is held for the whole of Advise (after its null test), Cancel, CancelAll, the registration
// and Send of a request, OnData and OnDataError. Nothing that can take long runs under it: a
// request's task is made and handed its bytes before the lock is taken, and RemoveEventSink,
// which may wait for a delivery that waits for the lock, is called with it released. The
// holding thread may take it again, so a sink may call back into the service from inside
// OnResult.
//
// Closing: once BeginClosing has run, no request is sent, no sink is advised and no event
// reaches a sink, whatever is in flight. Every host call is counted while it runs, so that the
// service (and its lock) is destroyed only once no call is inside it, also one that waited for
// the lock while the service was shut down.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/shared_ptr.hpp>

#include "KULog.h"
#include "RecursiveLock.h"
#include "WYCmdSvc.h"
#include "reVaduzor/IYmStorage.h"
#include "request/StorageRequests.h"

namespace reVaduzor {

class CYmStorageDataCollection;

// Every line the library logs is written at this level.
constexpr CKULog::Lvl kLogLevel = CKULog::LvlTrace;

// Orders task ids as unsigned 32-bit numbers.
struct TaskIdOrder {
    bool operator()(TaskId a, TaskId b) const {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
};

class CreVaduzorSvc final : public IYmStorage, public WYCmdSvr::IWYCmdServiceEvent {
public:
    // log: where the service writes its lines; may be null. Kept until the service is destroyed,
    // so its close lines are written whenever that happens.
    explicit CreVaduzorSvc(std::shared_ptr<CKULog> log = nullptr);
    ~CreVaduzorSvc();
    CreVaduzorSvc(const CreVaduzorSvc&) = delete;
    CreVaduzorSvc& operator=(const CreVaduzorSvc&) = delete;

    // IYmStorage
    bool Initialize(const std::string& appId, const std::string& userId,
                    const std::string& region) override;
    // False, changing nothing, for a null sink or a closing service.
    bool Advise(IYmStorageSink* sink) override;
    // A sink that is not advised changes nothing.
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
    // 1 for a request still waiting for its reply, which then never reaches a sink; 0 for an id
    // that completed, failed or is unknown. Takes the id out of both registries, then stops and
    // releases its task. A failure raised by Stop or Release reaches the caller with the
    // request already gone.
    int Cancel(TaskId id) override;

    // IWYCmdServiceEvent
    void OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                std::int32_t completes) override;
    void OnDataError(std::int32_t taskId, std::int32_t errorCode,
                     std::int32_t reserved) override;

    // Stops and releases every registered task, in ascending unsigned id order, and empties
    // TaskMgr; the collections stay (teardown counts them) but are never delivered. A failure
    // raised by Stop or Release does not stop the walk: every task is still ended once, and the
    // first failure is rethrown at the end.
    void CancelAll();

    // Closes the service at once; never waits, any thread.
    void BeginClosing() { Closing.store(true); }

    // Ends a service for reVaduzorSvcFini, which passes the last owning reference: closes it,
    // ends every task, withdraws its event registrations and destroys it once no event of it is
    // running. Called from inside one of the service's own events (a sink that calls Fini), it
    // waits for nothing: the rest happens as soon as that event returns. Raises nothing.
    static void Shutdown(boost::shared_ptr<CreVaduzorSvc> last);

    // Returns once every service shut down from inside its own event is destroyed, so that
    // none still calls the command service or runs this module's code; at once on a thread
    // that is inside an event.
    static void WaitForRetiringServices();

    // For a process that exits without reVaduzorSvcFini: closes the service, so that an event
    // arriving from now on returns at once and one under way calls no further sink, and writes
    // the close lines of its teardown. The object must then be kept to the end of the process:
    // an event may still be inside it. Waits for the lock a moment at most.
    void CloseAtExit();

    // The encoding name a request declares, chosen from the region of the last Initialize.
    std::string_view GetEncoding() const;

    // The path rule, in place: false, with path unchanged, when it holds ":" or "%"; otherwise
    // turns backslashes into slashes and every run of slashes into one. Works on the characters
    // of the host's multibyte code page.
    static bool NormalizePath(std::string& path);

    // Hands one framed request to a new command task and registers it. The task id, or 0 when
    // nothing was sent: then no task is left and nothing is registered. userId: the user the
    // task is addressed to. frame, when given, is the block bytes lie in: it is freed as soon as
    // the task has its copy, before Send.
    TaskId DispatchRequest(const boost::shared_ptr<CYmStorageDataCollection>& collection,
                           const std::string& userId, const unsigned char* bytes,
                           std::uint32_t length, int timeOut,
                           std::unique_ptr<unsigned char[]> frame = nullptr);

private:
    using CollectionHandle = boost::shared_ptr<CYmStorageDataCollection>;
    class EventScope;
    class CallScope;
    struct CallFrame;

    // The three strings of one Initialize, replaced whole: a request is made from the values of
    // one call, read once.
    struct Identity {
        std::string userId;
        std::string appId;
        std::string region;
    };
    std::shared_ptr<const Identity> CurrentIdentity() const;
    static RequestOrigin OriginOf(const Identity& identity);
    // -1 when framed is empty (a path was rejected); otherwise appends the payload, makes the
    // result collection and dispatches.
    TaskId SendRequest(const Identity& identity, Action action, std::optional<std::string> framed,
                       const unsigned char* payload, std::uint32_t payloadLength, int timeOut);
    // Calls OnResult on every sink advised before the call and still advised when its turn
    // comes, in SinkSet order, while the request is still registered and the service open;
    // then ends the request. Raises nothing.
    void DeliverResult(TaskId id, const CollectionHandle& collection);
    // Takes the request out of both registries, if they still hold it, and ends its task.
    void EndRequest(TaskId id, const CollectionHandle& collection);
    // The request's collection, if the request is still registered and may be delivered.
    CollectionHandle Deliverable(TaskId id) const;
    bool DeliveringOnThisThread() const;
    // Host calls of this service under way on this thread.
    int CallsOnThisThread() const;
    static thread_local const CallFrame* innermostCall;
    // The rest of Shutdown, with the lock released and no event of this service running on this
    // thread: withdraws the registrations, waits for events running elsewhere, destroys.
    // retired: last was shut down from inside its own event.
    static void Finish(boost::shared_ptr<CreVaduzorSvc> last, bool retired);
    static bool InsideAnEvent();
    void WithdrawEventRegistrations();
    void Close();
    void WriteCloseLines();
    // Stop, then Release, each called once; Release also when Stop throws. The caller has taken
    // the task out of TaskMgr first. Nothing for a null task.
    static void EndTask(WYCmdSvr::IWYCmdTask* task);

    // UserId, AppId and Region, as Initialize gave them; never null.
    mutable std::mutex IdentityMutex;
    std::shared_ptr<const Identity> Ids;  // guarded by IdentityMutex
    platform::RecursiveLock ServiceLock;
    struct AdvisedSink {
        // The serial number of the Advise that added it: a notification calls only sinks
        // advised before it began.
        std::uint64_t serial;
        // The command service its Advise registered the event interface with, or null; its
        // Unadvise withdraws that registration and no other.
        WYCmdSvr::IWYCmdService* registeredWith;
    };
    // The advised sinks, in the order the reply events call them.
    std::map<IYmStorageSink*, AdvisedSink> SinkSet;
    std::uint64_t AdviseSerial = 0;
    std::map<TaskId, WYCmdSvr::IWYCmdTask*, TaskIdOrder> TaskMgr;
    std::map<TaskId, CollectionHandle, TaskIdOrder> StorageCollectionMgr;
    // AddEventSink calls not yet matched by RemoveEventSink, per command service; teardown
    // withdraws them so that no event can reach a destroyed service.
    std::map<WYCmdSvr::IWYCmdService*, int> EventRegistrations;
    const std::shared_ptr<CKULog> Log;
    std::atomic<bool> Closing{false};
    // Events of this service running on any thread; the service is destroyed only at 0.
    std::atomic<int> RunningEvents{0};
    // Host calls of this service running on any thread; the service is destroyed only once none
    // runs but those of the thread that destroys it.
    std::atomic<int> RunningCalls{0};
    // Set by a Shutdown from inside an event: the last reference, dropped when that event ends.
    boost::shared_ptr<CreVaduzorSvc> Retiring;
};

}  // namespace reVaduzor
