#include "FailureNote.h"

#include <mutex>

namespace wycmdsvc {

namespace {

std::mutex mutex;
std::string last;  // guarded by mutex

}  // namespace

void NoteFailure(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    last = reason;
}

std::string LastFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    return last;
}

}  // namespace wycmdsvc
