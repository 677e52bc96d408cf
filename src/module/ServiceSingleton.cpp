#include "module/ServiceSingleton.h"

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

// An object of this module, to find the module's own file.
const char moduleAnchor = 0;

host::RecursiveLock& ModuleLock() {
    static host::RecursiveLock lock;
    return lock;
}

}  // namespace

IYmStorage* Init() {
    std::lock_guard<host::RecursiveLock> hold(ModuleLock());
    if (ServiceHandle) {
        return ServiceHandle.get();
    }
    ServiceHandle.reset(new CreVaduzorSvc);

    const std::string folder = LogFolderFor(host::ModuleFileOf(&moduleAnchor));
    ModuleLog = new CKULog;
    ModuleLog->storage(folder.c_str(), "KU", "reVaduzor", true, false);
    (*ModuleLog)(kLogLevel).Write("reVaduzor::Init Log init");
    return ServiceHandle.get();
}

void Fini() {
    std::lock_guard<host::RecursiveLock> hold(ModuleLock());
    if (!ServiceHandle) {
        return;
    }
    ServiceHandle->CancelAll();
    boost::shared_ptr<CreVaduzorSvc> last;
    last.swap(ServiceHandle);  // the handle is empty before the service's teardown runs
    last.reset();
    delete ModuleLog;
    ModuleLog = nullptr;
}

}  // namespace reVaduzor
