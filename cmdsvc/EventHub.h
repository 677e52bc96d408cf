// The registered event interfaces of one command service, and the delivery of events to them.
// Registrations are counted per interface; each event reaches each registered interface once.
// Every member is safe from any thread; no lock is held while an interface is called.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "WYCmdSvc.h"

namespace wycmdsvc {

class EventHub {
public:
    using Sink = WYCmdSvr::IWYCmdServiceEvent;

    // Never waits for a delivery.
    void Add(Sink* sink);
    // Withdraws one registration. When it was the last one, returns once no delivery to sink
    // is running, unless called on a thread that is delivering an event (which would wait for
    // itself, or for a delivery that waits for a lock this thread holds). No delivery to sink
    // starts after it.
    void Remove(Sink* sink);

    // Calls call(sink) for every registered interface, in registration order, while
    // mayStart() is true; mayStart is asked before each call. Returns false when mayStart
    // stopped it.
    bool Deliver(const std::function<void(Sink*)>& call, const std::function<bool()>& mayStart);

    // True on a thread that is inside Deliver's call of an interface.
    static bool OnDeliveringThread();
    // Threads inside Deliver's call of an interface, of any hub.
    static int DeliveringThreads();

private:
    struct Entry {
        Sink* sink;
        int registrations;
        int running;  // calls of sink in progress
    };
    Entry* Find(Sink* sink);  // needs mutex_

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Entry> entries_;  // guarded by mutex_; kept while running > 0
};

}  // namespace wycmdsvc
