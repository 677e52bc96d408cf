#include "module/ServiceSingleton.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include <boost/shared_ptr.hpp>

#include "KULog.h"
#include "LogLocation.h"
#include "ModulePath.h"
#include "ProcessExit.h"
#include "module/LogFolder.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

// Where a service the process exits with stays: never destroyed (the storage is plain bytes),
// reachable to the end.
alignas(boost::shared_ptr<CreVaduzorSvc>) unsigned char
    keptAtExit[sizeof(boost::shared_ptr<CreVaduzorSvc>)];

// The only owning reference to the service. When the library is unloaded while it still holds
// the service, its destruction runs the service's teardown with the log still open. When that
// happens because the process exits, the service is closed, writes its close lines and is
// kept: the command service's threads may still be inside one of its events (where threads
// run on during exit) or may have been ended holding its lock (where they are ended first),
// and its teardown would wait for the one and destroy what the other still uses.
class ModuleServiceHandle : public boost::shared_ptr<CreVaduzorSvc> {
public:
    ~ModuleServiceHandle() {
        if (get() && platform::StaticTeardownIsProcessExit()) {
            get()->CloseAtExit();
            new (keptAtExit) boost::shared_ptr<CreVaduzorSvc>(std::move(*this));
        }
    }
};

// Guards ServiceHandle and ModuleLog. Held for no call into a service but its construction, so
// a sink may call either export while another thread is inside reVaduzorSvcFini.
std::mutex ModuleMutex;
ModuleServiceHandle ServiceHandle;
// The module log, shared with the service it was made for, which writes its close lines
// whenever it is destroyed.
std::shared_ptr<CKULog> ModuleLog;

// What ServiceHandle holds, for the calls that find a service already there without the mutex.
// Cleared before the service starts to go down.
std::atomic<CreVaduzorSvc*> PublishedService{nullptr};

// An object of this module, to find the module's own file.
const char moduleAnchor = 0;

}  // namespace

IYmStorage* Init() {
    if (CreVaduzorSvc* published = PublishedService.load(std::memory_order_acquire)) {
        return published;
    }
    std::lock_guard<std::mutex> hold(ModuleMutex);
    if (ServiceHandle) {
        return ServiceHandle.get();
    }
    const std::string folder =
        platform::ChooseLogFolder(LogFolderFor(platform::ModuleFileOf(&moduleAnchor)));
    auto log = std::make_shared<CKULog>();
    log->storage(folder.c_str(), "KU", "reVaduzor", true, false);
    ServiceHandle.reset(new CreVaduzorSvc(log));
    ModuleLog = std::move(log);
    (*ModuleLog)(kLogLevel).Write("reVaduzor::Init Log init");
    PublishedService.store(ServiceHandle.get(), std::memory_order_release);
    return ServiceHandle.get();
}

void Fini() {
    boost::shared_ptr<CreVaduzorSvc> last;
    {
        std::lock_guard<std::mutex> hold(ModuleMutex);
        if (ServiceHandle) {
            PublishedService.store(nullptr, std::memory_order_release);
            last.swap(ServiceHandle);
            // Closed before the mutex is released: once any Fini has returned, no sink is
            // called.
            last->BeginClosing();
            ModuleLog.reset();
        }
    }
    // Another Fini that already has the service is not waited for.
    CreVaduzorSvc::Shutdown(std::move(last));
    // Once a Fini outside every event has returned, no service a sink shut down still runs.
    CreVaduzorSvc::WaitForRetiringServices();
}

}  // namespace reVaduzor
