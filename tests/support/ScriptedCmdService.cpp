/*
 * Stands in for the command service while it lives, logging the calls made to it and its tasks and
 * answering them as a test has scripted. A task call goes through ScriptedTask::Record, which logs
 * it with the owner, runs the hook set for that call and looks up its result. Tasks share the
 * service's recursive mutex, which guards the scripts, the log and the registrations. Hooks and
 * event sinks are called after the lock taken here is released, so they can call back in or wait
 * for another thread.
 */
#include "ScriptedCmdService.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "WYCmdSvcReplace.h"

namespace testsupport {

using Hold = std::lock_guard<std::recursive_mutex>;

// --- ScriptedTask ---

int ScriptedTask::Record(const std::string& call, const std::string& argument) {
    // Task 5 called with SetMode(2) is logged as "5:SetMode(2)". If the call is scripted to throw,
    // it does so here and the hook does not run.
    owner_.Record(call, std::to_string(id_) + ":" + call + "(" + argument + ")");
    std::function<void(ScriptedTask&)> hook;
    {
        Hold hold(owner_.mutex_);
        const auto found = owner_.taskHooks_.find(call);
        if (found != owner_.taskHooks_.end()) {
            hook = found->second;
        }
    }
    if (hook) {
        hook(*this);
    }
    // Looked up after the hook, so a result the hook sets already applies to this call.
    return owner_.ResultOf(call);
}

std::int32_t ScriptedTask::GetTaskId() {
    // The scripted result is dropped, as the return value is the id.
    Record("GetTaskId");
    return id_;
}
int ScriptedTask::SetMode(int mode) { return Record("SetMode", std::to_string(mode)); }
int ScriptedTask::SetTargetName(const std::string& target) {
    return Record("SetTargetName", target);
}
int ScriptedTask::SetServiceName(const std::string& service) {
    return Record("SetServiceName", service);
}
int ScriptedTask::SetParameter(const std::string& parameter) {
    return Record("SetParameter", parameter);
}
int ScriptedTask::SetRequestData(const unsigned char* bytes, std::uint32_t length) {
    // Copied before the call is recorded, so a hook on SetRequestData already finds the new bytes.
    requestData_.assign(reinterpret_cast<const char*>(bytes), length);
    return Record("SetRequestData", std::to_string(length));
}
int ScriptedTask::Send() {
    // A hook set by OnTaskCall for "Send" runs inside Record, ahead of the OnSend hook below. The
    // result is settled before the latter runs, so that hook can't change it.
    const int result = Record("Send");
    std::function<void(ScriptedTask&)> hook;
    {
        Hold hold(owner_.mutex_);
        hook = owner_.onSend_;
    }
    if (hook) {
        hook(*this);
    }
    return result;
}
int ScriptedTask::Stop() { return Record("Stop"); }
int ScriptedTask::Release() { return Record("Release"); }
int ScriptedTask::GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                               int flag) {
    Record("GetReplyData", std::to_string(part) + "," + std::to_string(flag));
    // Success depends on whether this part has a reply, not on SetResult: 1 without one, 0 with
    // one. The block is a new allocation that the caller takes over.
    const auto reply = replies_.find(part);
    if (reply == replies_.end()) {
        return 1;
    }
    *bytes = new unsigned char[reply->second.size() + 1];
    std::memcpy(*bytes, reply->second.data(), reply->second.size());
    *length = static_cast<std::int32_t>(reply->second.size());
    return 0;
}
int ScriptedTask::SetTimeout(int timeOut) { return Record("SetTimeout", std::to_string(timeOut)); }
int ScriptedTask::SetUserId(const std::string& userId) { return Record("SetUserId", userId); }

// --- ScriptedCmdService ---

ScriptedCmdService::ScriptedCmdService() : replaced_(WYCmdSvr::wyCmdSvcReplaceService(this)) {}

// Puts back the service that was in place at construction, so nested instances must end in reverse
// order.
ScriptedCmdService::~ScriptedCmdService() { WYCmdSvr::wyCmdSvcReplaceService(replaced_); }

void ScriptedCmdService::SetResult(const std::string& call, int result) {
    Hold hold(mutex_);
    results_[call] = result;
}

int ScriptedCmdService::ResultOf(const std::string& call) const {
    Hold hold(mutex_);
    const auto found = results_.find(call);
    // A call nobody scripted succeeds with 0.
    return found == results_.end() ? 0 : found->second;
}

void ScriptedCmdService::Record(const std::string& call, const std::string& entry) {
    Hold hold(mutex_);
    // Logged before the throw, so a call that fails still appears in Calls().
    calls_.push_back(entry);
    if (throwingCalls_.count(call) != 0) {
        throw std::runtime_error("scripted failure in " + call);
    }
}

int ScriptedCmdService::AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    Hold hold(mutex_);
    // Record locks the mutex a second time on this thread, which is why it is recursive. If it
    // throws, the sink stays unregistered.
    Record("AddEventSink", "AddEventSink");
    ++registrations_[sink];
    return 0;
}

int ScriptedCmdService::RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    std::function<void(WYCmdSvr::IWYCmdServiceEvent*)> hook;
    {
        Hold hold(mutex_);
        Record("RemoveEventSink", "RemoveEventSink");
        const auto registered = registrations_.find(sink);
        // Registrations are counted: a sink added twice and removed once stays registered with a
        // count of 1. Removing an unknown sink changes nothing.
        if (registered != registrations_.end() && --registered->second == 0) {
            registrations_.erase(registered);
        }
        hook = onRemoveEventSink_;
    }
    // The sink's count is already lowered here, so events fired from the hook skip a sink whose
    // last registration has just gone.
    if (hook) {
        hook(sink);
    }
    return 0;
}

void ScriptedCmdService::OnRemoveEventSink(
    std::function<void(WYCmdSvr::IWYCmdServiceEvent*)> hook) {
    Hold hold(mutex_);
    onRemoveEventSink_ = std::move(hook);
}

WYCmdSvr::IWYCmdTask* ScriptedCmdService::CreateTask() {
    Hold hold(mutex_);
    Record("CreateTask", "CreateTask");
    // Checked after recording, so the attempt is logged but uses up no id.
    if (createTaskReturnsNull_) {
        return nullptr;
    }
    // Queued ids go first and leave nextId_ alone: with nextId_ at 5 and 9, 9 queued, three tasks
    // get 9, 9 and 5.
    std::int32_t id = nextId_;
    if (queuedIds_.empty()) {
        ++nextId_;
    } else {
        id = queuedIds_.front();
        queuedIds_.erase(queuedIds_.begin());
    }
    // The service owns the task; Release() on it is merely recorded, so the pointer outlives that
    // call.
    tasks_.push_back(std::make_unique<ScriptedTask>(*this, id));
    return tasks_.back().get();
}

void ScriptedCmdService::QueueTaskIds(const std::vector<std::int32_t>& ids) {
    Hold hold(mutex_);
    queuedIds_.insert(queuedIds_.end(), ids.begin(), ids.end());
}

void ScriptedCmdService::SetCreateTaskReturnsNull(bool returnsNull) {
    Hold hold(mutex_);
    createTaskReturnsNull_ = returnsNull;
}

void ScriptedCmdService::ThrowFrom(const std::string& call) {
    Hold hold(mutex_);
    throwingCalls_.insert(call);
}

void ScriptedCmdService::OnSend(std::function<void(ScriptedTask&)> hook) {
    Hold hold(mutex_);
    onSend_ = std::move(hook);
}

void ScriptedCmdService::OnTaskCall(const std::string& call,
                                    std::function<void(ScriptedTask&)> hook) {
    Hold hold(mutex_);
    taskHooks_[call] = std::move(hook);
}

std::vector<WYCmdSvr::IWYCmdServiceEvent*> ScriptedCmdService::RegisteredSinks() const {
    Hold hold(mutex_);
    std::vector<WYCmdSvr::IWYCmdServiceEvent*> sinks;
    for (const auto& registration : registrations_) {
        sinks.push_back(const_cast<WYCmdSvr::IWYCmdServiceEvent*>(registration.first));
    }
    return sinks;
}

void ScriptedCmdService::FireData(std::int32_t taskId, std::int32_t part,
                                  std::int32_t partCount, std::int32_t completes) {
    // Works on a copy of the list, so a sink may unregister during the event. A sink removed by an
    // earlier one is still called this time, and one registered twice is called once.
    for (WYCmdSvr::IWYCmdServiceEvent* sink : RegisteredSinks()) {
        sink->OnData(taskId, part, partCount, completes);
    }
}

void ScriptedCmdService::FireDataError(std::int32_t taskId, std::int32_t errorCode,
                                       std::int32_t reserved) {
    for (WYCmdSvr::IWYCmdServiceEvent* sink : RegisteredSinks()) {
        sink->OnDataError(taskId, errorCode, reserved);
    }
}

std::vector<std::string> ScriptedCmdService::Calls() const {
    Hold hold(mutex_);
    return calls_;
}

void ScriptedCmdService::ClearCalls() {
    Hold hold(mutex_);
    calls_.clear();
}

int ScriptedCmdService::Registrations(const WYCmdSvr::IWYCmdServiceEvent* sink) const {
    Hold hold(mutex_);
    const auto registered = registrations_.find(sink);
    return registered == registrations_.end() ? 0 : registered->second;
}

ScriptedTask* ScriptedCmdService::Task(std::int32_t id) const {
    Hold hold(mutex_);
    // Searched from the newest, so where ids repeat the latest task is found.
    for (auto task = tasks_.rbegin(); task != tasks_.rend(); ++task) {
        if ((*task)->id() == id) {
            return task->get();
        }
    }
    return nullptr;
}

}  // namespace testsupport
