// The command service's events. Both run on its threads, under the service lock, and let no
// exception out: whatever fails, the sinks that can be called are called and a finished
// request leaves both registries, its task stopped and released.
#include <mutex>
#include <new>

#include "WYCmdSvcErrors.h"
#include "reply/CYmStorageDataCollection.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

using Hold = std::lock_guard<platform::RecursiveLock>;

// The events running on this thread, innermost first: a sink may call into the service, and
// its calls may bring further events on the same thread.
struct EventFrame {
    const CreVaduzorSvc* service;
    const EventFrame* outer;
};
thread_local const EventFrame* innermostEvent = nullptr;

// Takes a part out of its task: adopted by a shared array, freed when the event ends. Empty when
// the task gives nothing; empty, with lost set to the reply's status, when the part can't be
// adopted for lack of memory or the task fails.
boost::shared_array<unsigned char> TakeReplyPart(WYCmdSvr::IWYCmdTask* task, std::int32_t part,
                                                 std::int32_t& length, std::int32_t& lost) {
    boost::shared_array<unsigned char> bytes;
    length = 0;
    lost = 0;
    unsigned char* block = nullptr;
    try {
        task->GetReplyData(part, &block, &length, 1);
        bytes.reset(block);  // frees the block itself when it can't take it
    } catch (const std::bad_alloc&) {
        bytes.reset();
        lost = WYCmdSvr::kErrorOutOfMemory;
    } catch (...) {
        bytes.reset();
        lost = WYCmdSvr::kErrorReplyCutShort;
    }
    if (!bytes) {
        length = 0;
    }
    return bytes;
}

}  // namespace

// One event of a service on this thread, from its first instruction to its last: counted in
// RunningEvents, so the service is not destroyed under it, and listed for this thread. When
// the outermost event of a service that a sink shut down ends, it drops the last reference.
class CreVaduzorSvc::EventScope {
public:
    explicit EventScope(CreVaduzorSvc& service)
        : service_(service), frame_{&service, innermostEvent} {
        service_.RunningEvents.fetch_add(1);
        innermostEvent = &frame_;
    }
    ~EventScope() {
        innermostEvent = frame_.outer;
        boost::shared_ptr<CreVaduzorSvc> last;
        if (service_.Closing.load() && !service_.DeliveringOnThisThread()) {
            Hold hold(service_.ServiceLock);
            last.swap(service_.Retiring);
        }
        service_.RunningEvents.fetch_sub(1);
        if (last) {
            Finish(std::move(last), true);  // may destroy the service: nothing may follow
        }
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    CreVaduzorSvc& service_;
    const EventFrame frame_;
};

bool CreVaduzorSvc::InsideAnEvent() { return innermostEvent != nullptr; }

bool CreVaduzorSvc::DeliveringOnThisThread() const {
    for (const EventFrame* frame = innermostEvent; frame; frame = frame->outer) {
        if (frame->service == this) {
            return true;
        }
    }
    return false;
}

void CreVaduzorSvc::DeliverResult(TaskId id, const CollectionHandle& collection) {
    // Walks the live set by key rather than over a copy: a sink may advise or unadvise sinks
    // from inside OnResult, and the walk needs no memory of its own. It stops as soon as a sink
    // has cancelled the request or closed the service.
    const std::uint64_t lastAdvised = AdviseSerial;
    for (auto sink = SinkSet.begin(); sink != SinkSet.end();) {
        if (Deliverable(id) != collection) {
            break;
        }
        IYmStorageSink* const current = sink->first;
        if (sink->second.serial <= lastAdvised) {
            try {
                current->OnResult(id, collection.get());
            } catch (...) {
                // A failing sink keeps the others from nothing.
            }
        }
        sink = SinkSet.upper_bound(current);
    }
    EndRequest(id, collection);
}

void CreVaduzorSvc::OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                           std::int32_t completes) {
    const EventScope scope(*this);
    if (Closing.load()) {
        return;
    }
    try {
        // Held to the end of the event: the collection and the part die here, after the sinks
        // were called and once the lock is let go, so that no host call waits while a large
        // reply's memory goes back.
        CollectionHandle collection;
        boost::shared_array<unsigned char> bytes;
        Hold hold(ServiceLock);
        collection = Deliverable(taskId);
        if (!collection) {
            return;  // finished, cancelled or never sent: the part is left with the task
        }
        std::int32_t length = 0;
        std::int32_t lost = 0;
        bytes = TakeReplyPart(TaskMgr.at(taskId), part, length, lost);
        if (lost != 0) {
            collection->Fail(lost);
        } else if (!(part == 1 ? collection->ParseFirstPart(bytes, length, completes)
                               : collection->AppendPart(bytes, length, completes)) &&
                   collection->refusal() != 0) {
            // Bytes of the reply are lost, or it can't be read: none of it is a result.
            collection->Fail(collection->refusal());
        }
        if (part == partCount) {
            collection->Conclude();
            DeliverResult(taskId, collection);
        }
    } catch (...) {
        // Nothing may reach the command service's thread.
    }
}

void CreVaduzorSvc::OnDataError(std::int32_t taskId, std::int32_t errorCode,
                                std::int32_t /*reserved*/) {
    const EventScope scope(*this);
    if (Closing.load()) {
        return;
    }
    try {
        Hold hold(ServiceLock);
        const CollectionHandle collection = Deliverable(taskId);
        if (!collection) {
            if (Log) {
                (*Log)(kLogLevel).Write("OnDataError Not found!!");
            }
            return;
        }
        if (Log) {
            (*Log)(kLogLevel).Write("OnDataError DataError()!! Error code = %d",
                                    static_cast<int>(errorCode));
        }
        collection->DataError(errorCode);
        DeliverResult(taskId, collection);
    } catch (...) {
        // Nothing may reach the command service's thread.
    }
}

}  // namespace reVaduzor
