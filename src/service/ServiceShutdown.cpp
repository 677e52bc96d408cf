// The end of a service: reVaduzorSvcFini's shutdown, and the teardown its destructor runs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "reply/CYmStorageDataCollection.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

using Hold = std::lock_guard<platform::RecursiveLock>;

// Services shut down from inside one of their events, not yet destroyed: they still call the
// command service and run this module's code.
std::mutex retiringMutex;
std::condition_variable retiringDone;
int retiring = 0;  // guarded by retiringMutex

}  // namespace

void CreVaduzorSvc::Shutdown(boost::shared_ptr<CreVaduzorSvc> last) {
    if (!last) {
        return;
    }
    CreVaduzorSvc& service = *last;
    service.BeginClosing();
    try {
        // Waits for a delivery under way on another thread, whose remaining sinks are skipped.
        service.CancelAll();
    } catch (...) {
        // Every task was still stopped and released once; the service goes all the same.
    }
    if (service.DeliveringOnThisThread()) {
        // A sink is shutting down the service whose event it runs in: the event still needs the
        // object, so the last reference goes when the event returns.
        {
            const std::lock_guard<std::mutex> count(retiringMutex);
            ++retiring;
        }
        Hold hold(service.ServiceLock);
        service.Retiring = std::move(last);
        return;
    }
    Finish(std::move(last), false);
}

void CreVaduzorSvc::Finish(boost::shared_ptr<CreVaduzorSvc> last, bool retired) {
    last->WithdrawEventRegistrations();
    // An event the command service began before the withdrawal finds the service closed and
    // returns at once, without the lock.
    // Host calls too: one that waited for the lock while the service closed returns once it
    // has it, and the lock must still be there then. A call on this thread (a sink that ended
    // the service from inside one) is still on the stack and touches nothing once it resumes.
    const int ownCalls = last->CallsOnThisThread();
    while (last->RunningEvents.load() > 0 || last->RunningCalls.load() > ownCalls) {
        std::this_thread::yield();
    }
    last.reset();
    if (retired) {
        const std::lock_guard<std::mutex> count(retiringMutex);
        --retiring;
        retiringDone.notify_all();
    }
}

void CreVaduzorSvc::WaitForRetiringServices() {
    // A thread inside an event may be the one a retiring service waits for.
    if (InsideAnEvent()) {
        return;
    }
    std::unique_lock<std::mutex> count(retiringMutex);
    retiringDone.wait(count, [] { return retiring == 0; });
}

void CreVaduzorSvc::WithdrawEventRegistrations() {
    // Withdrawn without the lock: a command service may wait in RemoveEventSink for an event
    // that is still being delivered, and that event needs the lock to finish. The sink it calls
    // may still Unadvise, so the registrations are taken out under the lock first. Whatever
    // RemoveEventSink throws is dropped: this also runs in the destructor.
    std::map<WYCmdSvr::IWYCmdService*, int> registrations;
    {
        Hold hold(ServiceLock);
        registrations.swap(EventRegistrations);
    }
    for (const auto& registration : registrations) {
        for (int i = 0; i < registration.second; ++i) {
            try {
                registration.first->RemoveEventSink(this);
            } catch (...) {
            }
        }
    }
}

void CreVaduzorSvc::CloseAtExit() {
    BeginClosing();
    // The counts under the lock, which an event under way may still need for a moment (or this
    // thread holds already, exiting from inside a sink). A sink of another thread that never
    // returns keeps it, and so does a thread ended while it held it: after a while the counts
    // are read without it, rather than exit hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool locked = ServiceLock.try_lock();
    while (!locked && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = ServiceLock.try_lock();
    }
    WriteCloseLines();
    if (locked) {
        ServiceLock.unlock();
    }
}

void CreVaduzorSvc::WriteCloseLines() {
    if (Log) {
        (*Log)(kLogLevel).Write("reVaduzor::Close");
        (*Log)(kLogLevel).Write("Remove TaskMgr, cout = %d", static_cast<int>(TaskMgr.size()));
        (*Log)(kLogLevel).Write("Remove StorageCollectionMgr, cout = %d",
                                static_cast<int>(StorageCollectionMgr.size()));
    }
}

void CreVaduzorSvc::Close() {
    WithdrawEventRegistrations();
    WriteCloseLines();
    StorageCollectionMgr.clear();
    TaskMgr.clear();  // teardown neither stops nor releases what is left
    SinkSet.clear();
}

}  // namespace reVaduzor
