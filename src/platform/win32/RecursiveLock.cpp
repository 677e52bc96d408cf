#include "RecursiveLock.h"

#include <system_error>

#include <windows.h>

namespace platform {

struct RecursiveLock::Impl {
    CRITICAL_SECTION section;
};

RecursiveLock::RecursiveLock() : impl_(new Impl) {
    if (!InitializeCriticalSectionAndSpinCount(&impl_->section, 0)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "InitializeCriticalSectionAndSpinCount");
    }
}

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(&impl_->section); }

void RecursiveLock::lock() { EnterCriticalSection(&impl_->section); }
void RecursiveLock::unlock() { LeaveCriticalSection(&impl_->section); }
bool RecursiveLock::try_lock() { return TryEnterCriticalSection(&impl_->section) != FALSE; }

}  // namespace platform
