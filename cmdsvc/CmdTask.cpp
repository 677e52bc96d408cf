#include "CmdTask.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CmdService.h"
#include "WYCmdSvcErrors.h"

namespace wycmdsvc {

namespace {
constexpr int kDefaultTimeout = 20000;
using Hold = std::lock_guard<std::mutex>;
}  // namespace

CmdTask::CmdTask(CmdService& service, std::int32_t id) : service_(service), id_(id) {
    ++service_.liveTasks_;
}

CmdTask::~CmdTask() { --service_.liveTasks_; }

int CmdTask::Set(const std::function<void()>& change) {
    Hold hold(mutex_);
    if (sent_ || released_) {
        return -1;
    }
    change();
    return 0;
}

int CmdTask::SetMode(int mode) {
    return Set([&] { request_.mode = mode; });
}
int CmdTask::SetTargetName(const std::string& target) {
    return Set([&] { request_.target = target; });
}
int CmdTask::SetServiceName(const std::string& service) {
    return Set([&] { request_.service = service; });
}
int CmdTask::SetParameter(const std::string& parameter) {
    return Set([&] { request_.parameter = parameter; });
}
int CmdTask::SetUserId(const std::string& userId) {
    return Set([&] { request_.userId = userId; });
}
int CmdTask::SetTimeout(int timeOut) {
    return Set([&] { timeout_ = timeOut > 0 ? timeOut : kDefaultTimeout; });
}
int CmdTask::SetRequestData(const unsigned char* bytes, std::uint32_t length) {
    if (!bytes && length > 0) {
        return -1;
    }
    return Set([&] {
        // The network route signs the body's digest: made while the bytes are copied.
        request_.data.Assign(bytes, length, service_.settings().route == "network");
    });
}

int CmdTask::Send() {
    std::shared_ptr<CmdTask> self;
    {
        Hold hold(mutex_);
        if (sent_ || released_ || stopped_) {
            return -1;
        }
        sent_ = true;
        self = self_;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_);
    }
    // The timer holds no reference: a finished task need not wait for its deadline to be freed.
    std::weak_ptr<CmdTask> weak = self;
    const std::uint64_t key = service_.timer_.Arm(deadline_, [weak] {
        if (const std::shared_ptr<CmdTask> task = weak.lock()) {
            task->Expire();
        }
    });
    bool endedAlready;
    {
        Hold hold(mutex_);
        timerKey_ = key;
        endedAlready = ended_;
    }
    if (endedAlready) {
        EndTimer();
    }
    service_.workers_.Submit([self] { self->Run(); });
    return 0;
}

std::function<void()> CmdTask::StopLocked() {
    stopped_ = true;
    ended_ = true;
    pending_.clear();
    return std::move(cancelHook_);
}

int CmdTask::Stop() {
    std::function<void()> hook;
    {
        Hold hold(mutex_);
        if (stopped_) {
            return 0;
        }
        hook = StopLocked();
    }
    EndTimer();
    if (hook) {
        hook();
    }
    return 0;
}

int CmdTask::Release() {
    std::shared_ptr<CmdTask> last;  // declared first, so destroyed after every use of *this
    std::function<void()> hook;
    {
        Hold hold(mutex_);
        if (released_) {
            return -1;
        }
        released_ = true;
        if (!stopped_) {
            hook = StopLocked();
        }
        last.swap(self_);
    }
    EndTimer();
    if (hook) {
        hook();
    }
    service_.ForgetId(id_);
    return 0;
}

int CmdTask::GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                          int /*flag*/) {
    if (bytes) {
        *bytes = nullptr;
    }
    if (length) {
        *length = 0;
    }
    if (!bytes || !length) {
        return -1;
    }
    Hold hold(mutex_);
    if (!hasCurrent_ || part != currentPart_) {
        return -1;
    }
    if (!currentBytes_.empty()) {
        *bytes = new unsigned char[currentBytes_.size()];
        std::memcpy(*bytes, currentBytes_.data(), currentBytes_.size());
    }
    *length = static_cast<std::int32_t>(currentBytes_.size());
    return 0;
}

bool CmdTask::ended() const {
    Hold hold(mutex_);
    return ended_;
}

void CmdTask::SetCancelHook(std::function<void()> hook) {
    {
        Hold hold(mutex_);
        if (!ended_) {
            cancelHook_ = std::move(hook);
            return;
        }
    }
    if (hook) {
        hook();
    }
}

bool CmdTask::Write(const unsigned char* bytes, std::size_t length) {
    if (ended()) {
        return false;
    }
    const std::size_t partSize = service_.settings_.partSize;
    while (length > 0) {
        // A full part goes out only once a further byte shows it is not the last.
        if (filling_.size() == partSize && !PostPart(false)) {
            return false;
        }
        const std::size_t take = std::min(length, partSize - filling_.size());
        filling_.insert(filling_.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
    }
    return !ended();
}

bool CmdTask::PostPart(bool final) {
    Event event;
    event.part = fillingPart_;
    event.count = final ? fillingPart_ : fillingPart_ + 1;
    event.bytes.swap(filling_);
    ++fillingPart_;
    return Post(std::move(event), final, true);
}

void CmdTask::Run() {
    if (ended()) {
        return;  // stopped or timed out while it waited for a worker
    }
    std::int32_t code = WYCmdSvr::kErrorSettings;
    if (Route* route = service_.route_.get()) {
        try {
            code = route->Run(*this);
        } catch (...) {
            code = WYCmdSvr::kErrorConnectionLost;
        }
    }
    if (code == 0) {
        PostPart(true);
    } else {
        Event error;
        error.error = code;
        Post(std::move(error), true, true);
    }
}

void CmdTask::Expire() {
    Event error;
    error.error = WYCmdSvr::kErrorTimeout;
    Post(std::move(error), true, false);
}

bool CmdTask::Post(Event event, bool final, bool drainHere) {
    std::function<void()> hook;
    bool drain = false;
    {
        Hold hold(mutex_);
        if (ended_) {
            return false;
        }
        if (final) {
            ended_ = true;
            hook = std::move(cancelHook_);
        }
        pending_.push_back(std::move(event));
        if (!draining_) {
            draining_ = true;
            drain = true;
        }
    }
    if (final) {
        EndTimer();
        // The route is still at work only when the task ends from outside (the time-out).
        if (hook && !drainHere) {
            hook();
        }
    }
    if (drain) {
        if (drainHere) {
            Drain();
        } else {
            service_.lateDeliveries_.Submit([self = shared_from_this()] { self->Drain(); });
        }
    }
    return true;
}

void CmdTask::Drain() {
    for (;;) {
        Event event;
        {
            Hold hold(mutex_);
            hasCurrent_ = false;
            currentBytes_.clear();
            if (stopped_ || pending_.empty()) {
                pending_.clear();
                draining_ = false;
                return;
            }
            event = std::move(pending_.front());
            pending_.pop_front();
            hasCurrent_ = event.part != 0;
            currentPart_ = event.part;
            currentBytes_.swap(event.bytes);
        }
        Deliver(event);
    }
}

void CmdTask::Deliver(const Event& event) {
    service_.events_.Deliver(
        [this, &event](WYCmdSvr::IWYCmdServiceEvent* sink) {
            if (event.part != 0) {
                sink->OnData(id_, event.part, event.count, event.part == event.count ? 1 : 0);
            } else {
                sink->OnDataError(id_, event.error, 0);
            }
        },
        [this] {
            Hold hold(mutex_);
            return !stopped_;
        });
}

void CmdTask::EndTimer() {
    std::uint64_t key;
    {
        Hold hold(mutex_);
        key = timerKey_;
        timerKey_ = 0;
    }
    if (key != 0) {
        service_.timer_.Cancel(key);
    }
}

}  // namespace wycmdsvc
