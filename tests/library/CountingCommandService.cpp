/*
 * Each task made here is a wrapper around one from the real service, and nearly every call passes
 * straight through. Three calls do more: a large SetRequestData first runs the test's watch, Send
 * may be refused, and Release lowers the live count that CreateTask raised. Counters are atomic,
 * while the refused ids and the watch share one mutex.
 */
#include "CountingCommandService.h"

#include <stdexcept>

#include "WYCmdSvcReplace.h"

namespace librarytest {

// Keeps a reference to its owner, so the owner must outlive every task it made.
class CountingCommandService::Task final : public WYCmdSvr::IWYCmdTask {
public:
    Task(CountingCommandService& owner, WYCmdSvr::IWYCmdTask* real) : owner_(owner), real_(real) {}

    std::int32_t GetTaskId() override { return real_->GetTaskId(); }
    int SetMode(int mode) override { return real_->SetMode(mode); }
    int SetTargetName(const std::string& target) override { return real_->SetTargetName(target); }
    int SetServiceName(const std::string& service) override {
        return real_->SetServiceName(service);
    }
    int SetParameter(const std::string& parameter) override {
        return real_->SetParameter(parameter);
    }
    int SetRequestData(const unsigned char* bytes, std::uint32_t length) override {
        // The bound is inclusive: 1048576 bytes run the watch, 1048575 do not.
        if (length >= kLargeRequestBytes) {
            owner_.WatchLargeCopy();
        }
        return real_->SetRequestData(bytes, length);
    }
    int Send() override {
        if (owner_.RefuseNext()) {
            std::lock_guard<std::mutex> hold(owner_.mutex_);
            // The id is recorded before -1 is returned, so a caller that sees the failure can
            // already find it through Refused.
            owner_.refused_.insert(real_->GetTaskId());
            return -1;
        }
        return real_->Send();
    }
    int Stop() override { return real_->Stop(); }
    int Release() override {
        const int result = real_->Release();
        --owner_.live_;
        delete this;  // a later call by the library is a use after free, for the sanitizer
        return result;
    }
    int GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                     int flag) override {
        return real_->GetReplyData(part, bytes, length, flag);
    }
    int SetTimeout(int timeOut) override { return real_->SetTimeout(timeOut); }
    int SetUserId(const std::string& userId) override { return real_->SetUserId(userId); }

private:
    CountingCommandService& owner_;
    WYCmdSvr::IWYCmdTask* const real_;
};

CountingCommandService::CountingCommandService() : real_(WYCmdSvr::wyCmdSvcGetService()) {
    // Throwing here comes before the replacement below, so a failed construction installs nothing.
    if (!real_) {
        throw std::runtime_error("no command service to stand in front of");
    }
    WYCmdSvr::wyCmdSvcReplaceService(this);
}

CountingCommandService::~CountingCommandService() { WYCmdSvr::wyCmdSvcReplaceService(nullptr); }

int CountingCommandService::AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    return real_->AddEventSink(sink);
}

int CountingCommandService::RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) {
    return real_->RemoveEventSink(sink);
}

WYCmdSvr::IWYCmdTask* CountingCommandService::CreateTask() {
    WYCmdSvr::IWYCmdTask* real = real_->CreateTask();
    // A null from the real service is passed on uncounted.
    if (!real) {
        return nullptr;
    }
    ++live_;
    return new Task(*this, real);
}

bool CountingCommandService::Refused(std::int32_t id) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return refused_.count(id) != 0;
}

void CountingCommandService::WhileLargeRequestIsCopied(std::function<void()> watch) {
    std::lock_guard<std::mutex> hold(mutex_);
    watchLargeCopy_ = std::move(watch);
}

bool CountingCommandService::RefuseNext() {
    // Read once, so that a concurrent change to 0 can't slip between the test and the modulo. With
    // 3, sends 3, 6 and 9 are refused; while it is 0, sends_ stands still.
    const int every = refuseEvery_.load();
    return every > 0 && ++sends_ % every == 0;
}

void CountingCommandService::WatchLargeCopy() {
    std::function<void()> watch;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Copied under the lock but run outside it, since a watch that calls Refused would
        // otherwise lock the same mutex twice.
        watch = watchLargeCopy_;
    }
    if (watch) {
        watch();
    }
}

}  // namespace librarytest
