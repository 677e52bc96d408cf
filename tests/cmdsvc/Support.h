// Local services and an event sink for the command service tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WYCmdSvc.h"
#include "WYCmdSvcLocal.h"

namespace cmdsvctest {

// Polls cond until it holds or a generous limit passes; the limit only keeps a broken build
// from hanging, it is no speed target.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate threads wait at until it is opened.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        cv_.wait(hold, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Writes the request back as its reply, in writes of the size the user id names (the whole
// request at once when it names none).
class EchoService final : public WYCmdSvr::LocalService {
public:
    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        std::size_t chunk = userId.empty() ? length : std::stoul(userId);
        if (chunk == 0) {
            chunk = 1;
        }
        if (length == 0) {
            reply.Write(request, 0);
        }
        for (std::size_t at = 0; at < length; at += chunk) {
            if (!reply.Write(request + at, std::min(chunk, length - at))) {
                return;
            }
        }
    }
};

// Runs a function of the test's as its handler.
class ScriptedService final : public WYCmdSvr::LocalService {
public:
    using Handler = std::function<void(const std::string& request, WYCmdSvr::LocalReply&)>;
    explicit ScriptedService(Handler handler) : handler_(std::move(handler)) {}
    void Handle(const std::string&, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        handler_(std::string(reinterpret_cast<const char*>(request), length), reply);
        ++finished;
    }
    std::atomic<int> finished{0};

private:
    Handler handler_;
};

struct Event {
    std::int32_t task = 0;
    std::int32_t part = 0;  // 0 for OnDataError
    std::int32_t count = 0;
    std::int32_t completes = 0;
    std::int32_t error = 0;
    std::int32_t reserved = 0;
    std::string bytes;  // what GetReplyData gave during OnData
};

// Records every event, fetching each part with GetReplyData as the library does, and notes
// when two events of one task overlap.
class RecordingSink final : public WYCmdSvr::IWYCmdServiceEvent {
public:
    // Runs at the start of every event, on the delivering thread.
    std::function<void(const Event&)> onEvent;

    void Track(WYCmdSvr::IWYCmdTask* task) {
        std::lock_guard<std::mutex> hold(mutex_);
        tasks_[task->GetTaskId()] = task;
    }

    void OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                std::int32_t completes) override {
        Event event{taskId, part, partCount, completes, 0, 0, {}};
        Enter(taskId, event);
        WYCmdSvr::IWYCmdTask* task = Task(taskId);
        unsigned char* bytes = nullptr;
        std::int32_t length = 0;
        if (task) {
            task->GetReplyData(part, &bytes, &length, 1);
            event.bytes.assign(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(length));
            delete[] bytes;
        }
        Leave(taskId, event);
    }

    void OnDataError(std::int32_t taskId, std::int32_t errorCode,
                     std::int32_t reserved) override {
        Event event{taskId, 0, 0, 0, errorCode, reserved, {}};
        Enter(taskId, event);
        Leave(taskId, event);
    }

    std::vector<Event> Events(std::int32_t task) const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Event> found;
        for (const Event& event : events_) {
            if (event.task == task) {
                found.push_back(event);
            }
        }
        return found;
    }
    std::size_t EventCount() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_.size();
    }
    // The reply is complete or failed.
    bool Ended(std::int32_t task) const {
        for (const Event& event : Events(task)) {
            if (event.part == 0 || event.part == event.count) {
                return true;
            }
        }
        return false;
    }
    int overlaps() const { return overlaps_.load(); }

private:
    WYCmdSvr::IWYCmdTask* Task(std::int32_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = tasks_.find(id);
        return found == tasks_.end() ? nullptr : found->second;
    }
    void Enter(std::int32_t taskId, const Event& event) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (inside_[taskId]++ > 0) {
                ++overlaps_;
            }
        }
        if (onEvent) {
            onEvent(event);
        }
    }
    void Leave(std::int32_t taskId, const Event& event) {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(event);
        --inside_[taskId];
    }

    mutable std::mutex mutex_;
    std::map<std::int32_t, WYCmdSvr::IWYCmdTask*> tasks_;
    std::map<std::int32_t, int> inside_;
    std::vector<Event> events_;
    std::atomic<int> overlaps_{0};
};

}  // namespace cmdsvctest
