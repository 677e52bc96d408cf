// One host call of a service, counted in RunningCalls from its first instruction to its last,
// so that the service (and its lock) is not destroyed under it.
#pragma once

#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

// The host calls running on one thread, innermost first.
struct CreVaduzorSvc::CallFrame {
    const CreVaduzorSvc* service;
    const CallFrame* outer;
};

class CreVaduzorSvc::CallScope {
public:
    explicit CallScope(CreVaduzorSvc& service);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    CreVaduzorSvc& service_;
    const CallFrame frame_;
};

}  // namespace reVaduzor
