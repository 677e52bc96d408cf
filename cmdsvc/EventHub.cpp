/*
 * Keeps the registered event interfaces and calls them without holding its lock. Each entry counts
 * its registrations and the calls now running in it; a delivery raises the second count around its
 * call, and removal waits for that count to reach zero. An entry goes only when both counts are
 * zero, whichever side gets there last.
 */
#include "EventHub.h"

#include <algorithm>
#include <atomic>

namespace wycmdsvc {

namespace {
// Nesting depth on this thread; only the outermost delivery changes deliveringThreads, so a sink
// that causes another delivery is still one thread.
thread_local int deliveringDepth = 0;
std::atomic<int> deliveringThreads{0};
}  // namespace

bool EventHub::OnDeliveringThread() { return deliveringDepth > 0; }

int EventHub::DeliveringThreads() { return deliveringThreads.load(); }

// Call with mutex_ held; the pointer must not be used after the lock is dropped, as entries_ may
// change.
EventHub::Entry* EventHub::Find(Sink* sink) {
    for (Entry& entry : entries_) {
        if (entry.sink == sink) {
            return &entry;
        }
    }
    return nullptr;
}

void EventHub::Add(Sink* sink) {
    if (!sink) {
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (Entry* entry = Find(sink)) {
        ++entry->registrations;
    } else {
        entries_.push_back(Entry{sink, 1, 0});
    }
}

void EventHub::Remove(Sink* sink) {
    std::unique_lock<std::mutex> hold(mutex_);
    Entry* entry = Find(sink);
    if (!entry || entry->registrations == 0) {
        return;
    }
    if (--entry->registrations > 0) {
        return;
    }
    // A thread inside a delivery must not wait here: a sink removing itself would wait for its own
    // call to return. Its entry stays with no registrations until Deliver erases it.
    if (!OnDeliveringThread()) {
        idle_.wait(hold, [this, sink] {
            // Looked up afresh at each wake-up, because the entry may have been erased or moved
            // meanwhile. A new registration of the same sink also ends the wait.
            const Entry* current = Find(sink);
            return !current || current->running == 0 || current->registrations > 0;
        });
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) {
                                      return e.registrations == 0 && e.running == 0;
                                  }),
                   entries_.end());
}

bool EventHub::Deliver(const std::function<void(Sink*)>& call,
                       const std::function<bool()>& mayStart) {
    // A snapshot, so sinks can add or remove registrations during a call; one added now first
    // hears the next event.
    std::vector<Sink*> sinks;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.registrations > 0) {
                sinks.push_back(entry.sink);
            }
        }
    }
    for (Sink* sink : sinks) {
        // Asked before each sink and outside mutex_, so a task stopped during one sink's call
        // reaches no further sinks.
        if (!mayStart()) {
            return false;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Entry* entry = Find(sink);
            if (!entry || entry->registrations == 0) {
                continue;  // withdrawn since the list was taken
            }
            // Raised under the same lock as the check above, so a Remove either comes first and
            // the sink is skipped, or sees the running call.
            ++entry->running;
        }
        if (deliveringDepth++ == 0) {
            ++deliveringThreads;
        }
        try {
            call(sink);
        } catch (...) {
            // An event interface must not throw; its failure stays its own.
        }
        if (--deliveringDepth == 0) {
            --deliveringThreads;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // The entry stays while running > 0, so it is still there.
            const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                            [sink](const Entry& e) { return e.sink == sink; });
            // The last call to finish erases an entry whose registrations are gone, then wakes the
            // removers, which accept a missing entry as done.
            if (entry != entries_.end() && --entry->running == 0) {
                if (entry->registrations == 0) {
                    entries_.erase(entry);
                }
                idle_.notify_all();
            }
        }
    }
    return true;
}

}  // namespace wycmdsvc
