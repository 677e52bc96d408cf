#include "CmdTask.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "CmdService.h"
#include "WYCmdSvcErrors.h"

namespace wycmdsvc {

namespace {
constexpr int kDefaultTimeout = 20000;
using Hold = std::lock_guard<std::mutex>;
}  // namespace

CmdTask::CmdTask(CmdService& service, std::int32_t id)
    : service_(service), id_(id), cutter_(service.settings().partSize, *this) {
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
    std::string target;
    std::string serviceName;
    std::string userId;
    if (Set([&] {
            target = request_.target;
            serviceName = request_.service;
            userId = request_.userId;
        }) != 0) {
        return -1;
    }
    // Copied, or kept by the service that answers it, without the lock: that takes long for a
    // large request, and the bytes are the host's until it returns.
    RequestBytes data;
    std::unique_ptr<KeptByService> kept;
    if (Route* route = service_.route_.get()) {
        kept = route->Keep(target, serviceName, userId, bytes, length);
    }
    if (!kept) {
        data.Assign(bytes, length);
    }
    return Set([&] {
        request_.data = std::move(data);
        request_.kept = std::move(kept);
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
                          int flag) {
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
    if (!hasCurrent_ || part != currentPart_ || currentTaken_) {
        return -1;
    }
    if (flag == 1) {
        std::size_t size = 0;
        std::unique_ptr<unsigned char[]> block(current_.Release(size));
        currentTaken_ = true;
        if (size != 0) {
            *bytes = block.release();
        }
        *length = static_cast<std::int32_t>(size);
        return 0;
    }
    // A copy: the caller asked to leave the part with the task.
    if (current_.size() != 0) {
        *bytes = new unsigned char[current_.size()];
        std::memcpy(*bytes, current_.data(), current_.size());
    }
    *length = static_cast<std::int32_t>(current_.size());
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
    return !ended() && cutter_.Write(bytes, length) && !ended();
}

unsigned char* CmdTask::Room(std::size_t& size) {
    return ended() ? nullptr : cutter_.Room(size);
}

unsigned char* CmdTask::RoomForRest(std::size_t& size) {
    size = 0;
    return ended() ? nullptr : cutter_.RoomForRest(size);
}

bool CmdTask::Filled(std::size_t length) { return cutter_.Filled(length) && !ended(); }

bool CmdTask::Keeps() const { return cutter_.Keeps(); }

bool CmdTask::Take(std::int32_t part, std::int32_t count, PartBlock bytes, bool last) {
    Event event;
    event.part = part;
    event.count = count;
    event.bytes = std::move(bytes);
    return Post(std::move(event), last, true);
}

void CmdTask::Run() {
    if (ended()) {
        return;  // stopped or timed out while it waited for a worker
    }
    std::int32_t code = WYCmdSvr::kErrorSettings;
    if (Route* route = service_.route_.get()) {
        try {
            code = route->Run(*this);
        } catch (const std::bad_alloc&) {
            code = WYCmdSvr::kErrorOutOfMemory;
        } catch (...) {
            code = WYCmdSvr::kErrorConnectionLost;
        }
    }
    // A failure the route reports once the deadline has passed is the time-out, which the timer
    // may not have posted yet (it serves every task in turn).
    if (code != 0 && std::chrono::steady_clock::now() >= deadline_) {
        code = WYCmdSvr::kErrorTimeout;
    }
    // Memory ran out for it, or it ended short of the length its document declares: no part of
    // it may pass for a whole reply.
    if (cutter_.OutOfMemory()) {
        code = WYCmdSvr::kErrorOutOfMemory;
    } else if (code == 0 && cutter_.CutShort()) {
        code = WYCmdSvr::kErrorReplyCutShort;
    }
    // The route is done with the request: its copy (a large file's, maybe) goes now rather
    // than when the host releases the task.
    request_.data = RequestBytes();
    request_.kept.reset();
    if (code == 0) {
        cutter_.Finish();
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
            current_ = PartBlock();  // freed unless the host took it
            if (stopped_ || pending_.empty()) {
                pending_.clear();
                draining_ = false;
                return;
            }
            event = std::move(pending_.front());
            pending_.pop_front();
            hasCurrent_ = event.part != 0;
            currentPart_ = event.part;
            current_ = std::move(event.bytes);
            currentTaken_ = false;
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
