#include "module/ServiceSingleton.h"

#include <atomic>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "ModulePath.h"
#include "ProcessExit.h"
#include "RecursiveLock.h"
#include "module/LogFolder.h"
#include "module/ModuleLog.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

CKULog* ModuleLog = nullptr;

namespace {

// The only owning reference to the service. When the library is unloaded while it still holds
// the service, its destruction runs the service's teardown with the log still open; when that
// happens because the process exits, the teardown leaves the command service alone.
class ModuleServiceHandle : public boost::shared_ptr<CreVaduzorSvc> {
public:
    ~ModuleServiceHandle() {
        if (get() && host::StaticTeardownIsProcessExit()) {
            get()->ForgetEventRegistrations();
        }
    }
};

ModuleServiceHandle ServiceHandle;

// What ServiceHandle holds, for the calls that find a service already there. They take no lock,
// so a sink that asks for the service from inside an event that reVaduzorSvcFini is waiting for
// gets it instead of waiting for Fini. Cleared only once the service is destroyed.
std::atomic<CreVaduzorSvc*> PublishedService{nullptr};

// An object of this module, to find the module's own file.
const char moduleAnchor = 0;

host::RecursiveLock& ModuleLock() {
    static host::RecursiveLock lock;
    return lock;
}

}  // namespace

IYmStorage* Init() {
    if (CreVaduzorSvc* published = PublishedService.load(std::memory_order_acquire)) {
        return published;
    }
    std::lock_guard<host::RecursiveLock> hold(ModuleLock());
    if (ServiceHandle) {
        return ServiceHandle.get();
    }
    ServiceHandle.reset(new CreVaduzorSvc);

    const std::string folder = LogFolderFor(host::ModuleFileOf(&moduleAnchor));
    ModuleLog = new CKULog;
    ModuleLog->storage(folder.c_str(), "KU", "reVaduzor", true, false);
    (*ModuleLog)(kLogLevel).Write("reVaduzor::Init Log init");
    PublishedService.store(ServiceHandle.get(), std::memory_order_release);
    return ServiceHandle.get();
}

void Fini() {
    std::lock_guard<host::RecursiveLock> hold(ModuleLock());
    if (!ServiceHandle) {
        return;
    }
    // Closed first, so that nothing a sink does while the service goes down is left behind.
    // A failed CancelAll leaves the service as it was, for another Fini.
    ServiceHandle->SetClosedToRequests(true);
    try {
        ServiceHandle->CancelAll();
    } catch (...) {
        ServiceHandle->SetClosedToRequests(false);
        throw;
    }
    boost::shared_ptr<CreVaduzorSvc> last;
    last.swap(ServiceHandle);  // the handle is empty before the service's teardown runs
    last.reset();
    PublishedService.store(nullptr, std::memory_order_release);
    delete ModuleLog;
    ModuleLog = nullptr;
}

}  // namespace reVaduzor
