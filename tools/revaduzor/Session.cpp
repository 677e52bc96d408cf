#include "Session.h"

#include <chrono>

#include "ExitCode.h"
#include "Platform.h"
#include "Progress.h"
#include "Output.h"
#include "WYCmdSvc.h"
#include "WYCmdSvcFailure.h"

namespace revaduzor_cli {

// A reply without items also gives 0, so success here does not prove that something came back.
int Reply::Status() const {
    for (const Item& item : items) {
        if (item.status != 0) {
            return item.status;
        }
    }
    return 0;
}

Session::Session(const Settings& settings) : storage_(reVaduzor::reVaduzorGetSvc()) {
    storage_->Initialize(settings.appId, settings.userId, settings.region);
    storage_->Advise(this);
}

// The sink is taken away before the shutdown, so that the library is not left with a pointer to an
// object being destroyed.
Session::~Session() {
    storage_->Unadvise(this);
    reVaduzor::reVaduzorSvcFini();
}

void Session::WritePayloadOf(reVaduzor::TaskId id, PayloadWriter writer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the answer is in, the writer would never be called, so it is not kept.
    if (replies_.count(id) == 0) {
        writers_[id] = std::move(writer);
    }
}

int Session::OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) {
    // The collection lives only during this call: copy everything out, or write the payload.
    PayloadWriter writer = writer_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = writers_.find(id);
        if (found != writers_.end()) {
            writer = found->second;
        }
    }
    Reply reply;
    reply.type = results->GetType();
    for (int i = 0; i < results->GetCount(); ++i) {
        const reVaduzor::IYmStorageData* data = results->GetItem(i);
        if (!data) {
            continue;
        }
        Item item;
        item.status = data->GetStatus();
        item.diskId = data->GetDiskID();
        item.path = data->GetPathName();
        item.lastUpdate = data->GetLastUpdate();
        item.size = data->GetSize();
        item.dataType = data->GetDataType();
        int length = 0;
        const unsigned char* bytes = data->GetData(&length);
        if (bytes && length > 0) {
            item.dataBytes = static_cast<std::size_t>(length);
            if (writer && item.status == 0) {
                item.written = writer(bytes, item.dataBytes);
            } else {
                item.data.assign(bytes, bytes + length);
            }
        }
        reply.items.push_back(std::move(item));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[id] = std::move(reply);
    }
    arrived_.notify_all();
    return 0;
}

void Session::TellNewPause(Progress& progress) {
    std::uint64_t serial = 0;
    const std::string pause = WYCmdSvr::wyCmdSvcLastPause(serial);
    if (serial == pausesTold_) {
        return;
    }
    pausesTold_ = serial;
    if (tellPauses_) {
        progress.Done();
        PrintMessage(pause);
    }
}

Failure Session::RefusedByLibrary(const std::string& what) {
    // The library takes no store path holding ':' or '%': name the one that is there.
    const std::size_t mark = what.find_first_of(":%");
    if (mark != std::string::npos) {
        return Failure(ExitCode::refused, what + ": the library refused the path: it holds '" +
                                              what[mark] + "', which no store path may");
    }
    return Failure(ExitCode::refused, (what.empty() ? "" : what + ": ") +
                                          "the library refused an argument (a path holding ':' "
                                          "or '%', or a payload too large)");
}

Reply Session::Await(reVaduzor::TaskId id, int waitMs, Progress& progress) {
    if (id == -1) {
        throw RefusedByLibrary("");
    }
    if (id == 0) {
        // The library says only "not sent". With a command service in place, the one thing it
        // could not have is memory: for the request's frame, or for the task that takes it.
        if (!WYCmdSvr::wyCmdSvcGetService()) {
            throw Failure(ExitCode::notSent, "the request was not sent (no command service)");
        }
        throw Failure(ExitCode::notSent,
                      "the request was not sent: memory ran out (for the request's frame or the "
                      "command service's copy of it)");
    }
    // The command service ends every task within its time-out; the margin only guards
    // against one that does not.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(waitMs) + std::chrono::seconds(10);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto found = replies_.find(id);
        if (found != replies_.end()) {
            Reply reply = std::move(found->second);
            replies_.erase(found);
            lock.unlock();  // Cancel takes the library's lock, which OnResult holds
            storage_->Cancel(id);  // frees the finished task now rather than at shutdown
            return reply;
        }
        if (platform::Interrupted()) {
            lock.unlock();
            storage_->Cancel(id);
            throw Failure(ExitCode::interrupted, "interrupted; the request was cancelled");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            lock.unlock();
            storage_->Cancel(id);
            throw Failure(ExitCode::transport, "no answer within the time-out");
        }
        TellNewPause(progress);
        progress.Waiting();
        arrived_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

}  // namespace revaduzor_cli

namespace revaduzor_cli {

std::pair<reVaduzor::TaskId, Reply> Session::AwaitAny(
    const std::vector<reVaduzor::TaskId>& ids, std::chrono::steady_clock::time_point deadline,
    Progress& progress) {
    auto cancelAll = [this, &ids] {
        for (const reVaduzor::TaskId id : ids) {
            storage_->Cancel(id);
        }
    };
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        for (const reVaduzor::TaskId id : ids) {
            const auto found = replies_.find(id);
            if (found == replies_.end()) {
                continue;
            }
            std::pair<reVaduzor::TaskId, Reply> answer{id, std::move(found->second)};
            replies_.erase(found);
            writers_.erase(id);
            lock.unlock();  // Cancel takes the library's lock, which OnResult holds
            storage_->Cancel(id);
            return answer;
        }
        if (platform::Interrupted()) {
            lock.unlock();
            cancelAll();
            throw Failure(ExitCode::interrupted, "interrupted; the requests were cancelled");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            lock.unlock();
            cancelAll();
            throw Failure(ExitCode::transport, "no answer within the time-out");
        }
        TellNewPause(progress);
        progress.Waiting();
        arrived_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

}  // namespace revaduzor_cli
