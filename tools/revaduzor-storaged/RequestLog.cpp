/*
 * Writes request records as lines on standard error, with one mutex held over each line and over
 * the refusal counters. WriteRefusal spends a budget per second and counts what exceeds it; that
 * count is written by the next refusal after the second is over, or by Flush.
 */
#include "RequestLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace storaged {

namespace {

// Leaves `when` untouched if the time can't be converted, so callers fill it with "-" first.
void WriteTime(char (&when)[32]) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
}

}  // namespace

void RequestLog::WriteLine(const RequestRecord& r) {
    char when[32] = "-";
    WriteTime(when);
    std::fprintf(stderr, "%s %s act=%s http=%d status=%s in=%llu out=%llu ms=%lld%s%s\n", when,
                 r.peer.c_str(), r.action.c_str(), r.httpStatus, r.storageStatus.c_str(),
                 static_cast<unsigned long long>(r.bytesIn),
                 static_cast<unsigned long long>(r.bytesOut), r.milliseconds,
                 r.note.empty() ? "" : " ", r.note.c_str());
    std::fflush(stderr);
}

void RequestLog::WriteLeftOut() {
    if (leftOut_ == 0) {
        return;
    }
    char when[32] = "-";
    WriteTime(when);
    std::fprintf(stderr, "%s - refusals not logged: %llu\n", when,
                 static_cast<unsigned long long>(leftOut_));
    std::fflush(stderr);
    leftOut_ = 0;
}

void RequestLog::Write(const RequestRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLine(record);
}

void RequestLog::WriteRefusal(const RequestRecord& record, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second begins with the first refusal after the last one ran out. Of 13 refusals in it, 10
    // are written and 3 counted.
    if (now - second_ >= std::chrono::seconds(1)) {
        WriteLeftOut();
        second_ = now;
        inSecond_ = 0;
    }
    if (inSecond_ < kRefusalsPerSecond) {
        ++inSecond_;
        WriteLine(record);
    } else {
        ++leftOut_;
    }
}

void RequestLog::Flush(bool force, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (force || now - second_ >= std::chrono::seconds(1)) {
        WriteLeftOut();
    }
}

}  // namespace storaged
