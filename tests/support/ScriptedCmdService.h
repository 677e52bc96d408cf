// A command service for tests. While it lives it is what wyCmdSvcGetService returns. It records
// every call in order, can be told to hand out given task ids, to return no task, to return a
// given result from a task call or to throw from any call, and fires events on the calling
// thread, once per registered event interface.
//
// Calls are recorded as "CreateTask", "AddEventSink", "RemoveEventSink" for the service and
// "<task id>:<call>(<argument>)" for tasks, for example "3:SetTimeout(20000)"; SetRequestData
// records the length, and the bytes are kept by the task. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "WYCmdSvc.h"

namespace testsupport {

class ScriptedCmdService;

class ScriptedTask final : public WYCmdSvr::IWYCmdTask {
public:
    ScriptedTask(ScriptedCmdService& owner, std::int32_t id) : owner_(owner), id_(id) {}

    std::int32_t GetTaskId() override;
    int SetMode(int mode) override;
    int SetTargetName(const std::string& target) override;
    int SetServiceName(const std::string& service) override;
    int SetParameter(const std::string& parameter) override;
    int SetRequestData(const unsigned char* bytes, std::uint32_t length) override;
    int Send() override;
    int Stop() override;
    int Release() override;
    int GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                     int flag) override;
    int SetTimeout(int timeOut) override;
    int SetUserId(const std::string& userId) override;

    std::int32_t id() const { return id_; }
    // The bytes of the last SetRequestData.
    const std::string& requestData() const { return requestData_; }
    // Bytes GetReplyData hands out for a part number; a part never set yields nothing.
    void SetReplyPart(std::int32_t part, const std::string& bytes) { replies_[part] = bytes; }

private:
    int Record(const std::string& call, const std::string& argument = std::string());

    ScriptedCmdService& owner_;
    const std::int32_t id_;
    std::string requestData_;
    std::map<std::int32_t, std::string> replies_;
};

class ScriptedCmdService final : public WYCmdSvr::IWYCmdService {
public:
    ScriptedCmdService();
    ~ScriptedCmdService();
    ScriptedCmdService(const ScriptedCmdService&) = delete;
    ScriptedCmdService& operator=(const ScriptedCmdService&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    WYCmdSvr::IWYCmdTask* CreateTask() override;

    // --- script ---
    // Ids for the next tasks, in order; after them, ids count on from 1001.
    void QueueTaskIds(const std::vector<std::int32_t>& ids);
    // CreateTask returns null while set.
    void SetCreateTaskReturnsNull(bool returnsNull);
    // Every later call of that name (service or task, "SetTimeout" say) throws after recording.
    void ThrowFrom(const std::string& call);
    // Every later task call of that name returns result instead of 0 ("Send" -1, say).
    void SetResult(const std::string& call, int result);
    // Runs inside every Send, on the sending thread, after the call is recorded.
    void OnSend(std::function<void(ScriptedTask&)> hook);
    // Runs inside every task call of that name ("Stop", "Release", ...), on the calling thread,
    // after the call is recorded; it may throw or call back into the library.
    void OnTaskCall(const std::string& call, std::function<void(ScriptedTask&)> hook);
    // Runs inside every RemoveEventSink, with the interface being withdrawn, on the calling
    // thread, after the call is recorded and with this object's own lock released, as in a
    // command service that waits there for a delivery to that interface.
    void OnRemoveEventSink(std::function<void(WYCmdSvr::IWYCmdServiceEvent*)> hook);

    // --- events, delivered on the calling thread ---
    void FireData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                  std::int32_t completes);
    void FireDataError(std::int32_t taskId, std::int32_t errorCode, std::int32_t reserved = 0);

    // --- record ---
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // AddEventSink calls for sink not yet matched by RemoveEventSink.
    int Registrations(const WYCmdSvr::IWYCmdServiceEvent* sink) const;
    // The last task created with id, or null.
    ScriptedTask* Task(std::int32_t id) const;

private:
    friend class ScriptedTask;
    // Records the call and throws if told to.
    void Record(const std::string& call, const std::string& entry);
    int ResultOf(const std::string& call) const;
    std::vector<WYCmdSvr::IWYCmdServiceEvent*> RegisteredSinks() const;

    WYCmdSvr::IWYCmdService* replaced_;
    mutable std::recursive_mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::int32_t> queuedIds_;
    std::int32_t nextId_ = 1001;
    bool createTaskReturnsNull_ = false;
    std::set<std::string> throwingCalls_;
    std::map<std::string, int> results_;
    std::function<void(ScriptedTask&)> onSend_;
    std::map<std::string, std::function<void(ScriptedTask&)>> taskHooks_;
    std::function<void(WYCmdSvr::IWYCmdServiceEvent*)> onRemoveEventSink_;
    std::map<const WYCmdSvr::IWYCmdServiceEvent*, int> registrations_;
    std::vector<std::unique_ptr<ScriptedTask>> tasks_;  // kept after Release for inspection
};

}  // namespace testsupport
