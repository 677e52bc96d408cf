// The command service's events. Replies are not read yet: parts stay with their task and the
// request stays registered until it is cancelled.
#include <mutex>

#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

void CreVaduzorSvc::OnData(std::int32_t /*taskId*/, std::int32_t /*part*/,
                           std::int32_t /*partCount*/, std::int32_t /*completes*/) {
    std::lock_guard<host::RecursiveLock> hold(ServiceLock);
}

void CreVaduzorSvc::OnDataError(std::int32_t /*taskId*/, std::int32_t /*errorCode*/,
                                std::int32_t /*reserved*/) {
    std::lock_guard<host::RecursiveLock> hold(ServiceLock);
}

}  // namespace reVaduzor
