#include "FailureNote.h"

#include <map>
#include <mutex>

namespace wycmdsvc {

namespace {

std::mutex mutex;
std::map<std::int32_t, std::string> failures;  // guarded by mutex
std::string pause;                              // guarded by mutex
std::uint64_t pauses = 0;                       // guarded by mutex

}  // namespace

void NoteFailure(std::int32_t code, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    failures[code] = reason;
}

std::string LastFailure(std::int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = failures.find(code);
    return found == failures.end() ? std::string() : found->second;
}

void NotePause(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    pause = what;
    ++pauses;
}

std::string LastPause(std::uint64_t& serial) {
    std::lock_guard<std::mutex> lock(mutex);
    serial = pauses;
    return pause;
}

}  // namespace wycmdsvc
