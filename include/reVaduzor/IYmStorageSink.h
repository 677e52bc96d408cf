#pragma once

#include "reVaduzor/IYmStorageDataCollection.h"
#include "reVaduzor/TaskId.h"

namespace reVaduzor {

// The host's callback. OnResult runs once per completed or failed request on every advised sink,
// on a thread of the command service, with the service lock held: the sink may call back into
// IYmStorage on that thread, and blocking here blocks every request and reply. The library
// ignores the result and never deletes a sink; keep it alive until it is unadvised.
class IYmStorageSink {
public:
    virtual int OnResult(TaskId id, IYmStorageDataCollection* results) = 0;

protected:
    ~IYmStorageSink() = default;
};

}  // namespace reVaduzor
