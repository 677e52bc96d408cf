// Whether a RADOS pool has room: its full and near-full flags, as the monitors set them, read
// at most every couple of seconds. And the setting that lets removals through a full pool:
// without it the client holds back every write (a removal too) until the pool has room.
#pragma once

#include <rados/librados.h>

#include <chrono>
#include <mutex>
#include <string>

#include "storagesvc/Backend.h"

namespace storagesvc::rados {

// Operations on `io` are sent to a full pool: those that add no bytes (removals, index
// changes) are carried out, the others fail at once with ENOSPC or EDQUOT.
void LetThroughWhenFull(rados_ioctx_t io);

class PoolSpace {
public:
    PoolSpace(rados_t cluster, std::string pool) : cluster_(cluster), pool_(std::move(pool)) {}
    // The pool's state; `why` says what it is when it is not Room::ok.
    Room Check(std::string& why);

private:
    Room Ask(std::string& why) const;

    const rados_t cluster_;
    const std::string pool_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point asked_{};  // guarded by mutex_
    Room room_ = Room::ok;                           // guarded by mutex_
    std::string why_;                                // guarded by mutex_
};

}  // namespace storagesvc::rados
