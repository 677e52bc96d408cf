#include "RequestLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace storaged {

namespace {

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

std::string ElementText(const unsigned char* bytes, std::size_t length, const char* name,
                        std::size_t most) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    const std::string open = std::string("<") + name + ">";
    const std::size_t at = text.find(open);
    if (at == std::string_view::npos) {
        return "-";
    }
    const std::size_t from = at + open.size();
    const std::size_t end = text.find('<', from);
    if (end == std::string_view::npos || end - from > most) {
        return "-";
    }
    std::string value(text.substr(from, end - from));
    for (char& c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7f) {
            c = '?';  // keeps one record on one line
        }
    }
    return value.empty() ? "-" : value;
}

}  // namespace storaged
