// Removes what uploads cut off half-way left in the store, on a thread of its own: of any age
// once at start (while the daemon already serves), and then what is older than the longest a
// request may take. Uploads another
// daemon may still finish are never taken (the store goes by each upload's own deadline, or
// its writer's hold). Its thread ends when the sweeper is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RequestLog.h"
#include "storagesvc/StorageService.h"

namespace storaged {

class UploadSweeper {
public:
    // `longest`: the longest a request may take, its deadline at the largest size.
    UploadSweeper(storagesvc::StorageService& storage, RequestLog& log,
                  std::chrono::seconds longest);
    ~UploadSweeper();
    UploadSweeper(const UploadSweeper&) = delete;
    UploadSweeper& operator=(const UploadSweeper&) = delete;

private:
    void Sweep(std::chrono::seconds olderThan);

    storagesvc::StorageService& storage_;
    RequestLog& log_;
    const std::chrono::seconds longest_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace storaged
