// One line per request on standard error: peer, action, HTTP status, the storage status,
// bytes in and out, milliseconds, and why a request was refused. Never a secret or a
// signature. Refusals of what was never authenticated, which anyone can cause, are logged at
// most kRefusalsPerSecond a second, and the count of those left out follows in a line of its
// own. Any thread may write; lines never interleave.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace storaged {

struct RequestRecord {
    std::string peer;
    std::string action = "-";         // the request document's Act, when it was read
    int httpStatus = 0;               // 0: no answer was sent
    std::string storageStatus = "-";  // the reply document's Status, when one was sent
    std::uint64_t bytesIn = 0;        // request body
    std::uint64_t bytesOut = 0;       // answer body
    long long milliseconds = 0;
    long long microseconds = 0;       // the same time, for the metrics
    std::string note;                 // a refusal or a fault, empty otherwise
    std::string authRefusal;          // why authentication refused it, as a metrics label
    bool quiet = false;               // counted but not logged: a health check that passed
    bool authenticated = false;       // the request's headers passed authentication
};

class RequestLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kRefusalsPerSecond = 10;

    void Write(const RequestRecord& record);
    // A refusal of a connection or of an unauthenticated request: written unless this second
    // has had its share, counted otherwise.
    void WriteRefusal(const RequestRecord& record, Clock::time_point now = Clock::now());
    // Writes how many refusals were left out, once the second they fell in is over (at once
    // with `force`); the server calls it every second, and when it stops.
    void Flush(bool force = false, Clock::time_point now = Clock::now());

private:
    void WriteLine(const RequestRecord& record);  // with mutex_ held
    void WriteLeftOut();                          // with mutex_ held

    std::mutex mutex_;
    Clock::time_point second_{};   // guarded by mutex_: when the current second began
    std::uint64_t inSecond_ = 0;   // guarded by mutex_: refusals written in it
    std::uint64_t leftOut_ = 0;    // guarded by mutex_: refusals not written since the last count
};

}  // namespace storaged
