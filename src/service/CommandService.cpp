/*
 * Holds the pointer in an atomic, so one thread can replace it while others read it unlocked.
 */
#include "service/CommandService.h"

#include <atomic>

namespace reVaduzor {

namespace {
std::atomic<WYCmdSvr::IWYCmdService*> commandService{nullptr};
}

WYCmdSvr::IWYCmdService* CommandService() { return commandService.load(); }

void SetCommandService(WYCmdSvr::IWYCmdService* service) { commandService.store(service); }

}  // namespace reVaduzor
