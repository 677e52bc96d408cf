// The command service's events. Both run on its threads, under the service lock, and let no
// exception out: whatever fails, the sinks that can be called are called and a finished
// request leaves StorageCollectionMgr.
#include <mutex>

#include "module/ModuleLog.h"
#include "reply/CYmStorageDataCollection.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

using Hold = std::lock_guard<host::RecursiveLock>;

// Takes a part out of its task: adopted by a shared array, freed when the event ends. Empty when
// the task gives nothing, or fails.
boost::shared_array<unsigned char> TakeReplyPart(WYCmdSvr::IWYCmdTask* task, std::int32_t part,
                                                 std::int32_t& length) {
    boost::shared_array<unsigned char> bytes;
    length = 0;
    unsigned char* block = nullptr;
    try {
        task->GetReplyData(part, &block, &length, 1);
        bytes.reset(block);  // frees the block itself when it can't take it
    } catch (...) {
        bytes.reset();
    }
    if (!bytes) {
        length = 0;
    }
    return bytes;
}

}  // namespace

void CreVaduzorSvc::DeliverResult(TaskId id, const CollectionHandle& collection) {
    // Walks the live set by key rather than over a copy: a sink may advise or unadvise sinks
    // from inside OnResult, and the walk needs no memory of its own.
    const std::uint64_t lastAdvised = AdviseSerial;
    for (auto sink = SinkSet.begin(); sink != SinkSet.end();) {
        IYmStorageSink* const current = sink->first;
        if (sink->second <= lastAdvised) {
            try {
                current->OnResult(id, collection.get());
            } catch (...) {
                // A failing sink keeps the others from nothing.
            }
        }
        sink = SinkSet.upper_bound(current);
    }
    // A sink may have cancelled the request, and a new one may have taken its id since.
    const auto entry = StorageCollectionMgr.find(id);
    if (entry != StorageCollectionMgr.end() && entry->second == collection) {
        StorageCollectionMgr.erase(entry);
    }
}

void CreVaduzorSvc::OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                           std::int32_t completes) {
    try {
        Hold hold(ServiceLock);
        boost::shared_array<unsigned char> bytes;
        std::int32_t length = 0;
        const auto task = TaskMgr.find(taskId);
        if (task != TaskMgr.end() && task->second) {
            bytes = TakeReplyPart(task->second, part, length);
        }
        const auto entry = StorageCollectionMgr.find(taskId);
        if (entry == StorageCollectionMgr.end()) {
            return;
        }
        // Held to the end of the event: the collection dies here, after its sinks were called.
        const CollectionHandle collection = entry->second;
        if (part == 1) {
            collection->ParseFirstPart(bytes, length, completes);
        } else {
            collection->AppendPart(bytes, length, completes);
        }
        if (part == partCount) {
            DeliverResult(taskId, collection);
        }
    } catch (...) {
        // Nothing may reach the command service's thread.
    }
}

void CreVaduzorSvc::OnDataError(std::int32_t taskId, std::int32_t errorCode,
                                std::int32_t /*reserved*/) {
    try {
        Hold hold(ServiceLock);
        const auto entry = StorageCollectionMgr.find(taskId);
        if (entry == StorageCollectionMgr.end()) {
            if (ModuleLog) {
                (*ModuleLog)(kLogLevel).Write("OnDataError Not found!!");
            }
            return;
        }
        const CollectionHandle collection = entry->second;
        if (ModuleLog) {
            (*ModuleLog)(kLogLevel).Write("OnDataError DataError()!! Error code = %d",
                                          static_cast<int>(errorCode));
        }
        collection->DataError(errorCode);
        DeliverResult(taskId, collection);
    } catch (...) {
        // Nothing may reach the command service's thread.
    }
}

}  // namespace reVaduzor
