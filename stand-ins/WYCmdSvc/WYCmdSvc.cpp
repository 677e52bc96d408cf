/*
 * Holds one command service pointer, read and swapped atomically; the library never deletes the
 * service.
 */
#include "WYCmdSvcReplace.h"

#include <atomic>

namespace WYCmdSvr {

namespace {
std::atomic<IWYCmdService*> installed{nullptr};
}

IWYCmdService* wyCmdSvcGetService() { return installed.load(); }

IWYCmdService* wyCmdSvcReplaceService(IWYCmdService* service) {
    return installed.exchange(service);
}

}  // namespace WYCmdSvr
