// One line per request on standard error: peer, action, HTTP status, the storage status,
// bytes in and out, milliseconds, and why a request was refused. Never a secret or a
// signature. Any thread may write; lines never interleave.
#pragma once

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
};

class RequestLog {
public:
    void Write(const RequestRecord& record);

private:
    std::mutex mutex_;
};

// The text of the first <name>…</name> in `bytes` that stays within `most` bytes, or "-".
// Enough for the log: the documents are one line, written by this system.
std::string ElementText(const unsigned char* bytes, std::size_t length, const char* name,
                        std::size_t most = 32);

}  // namespace storaged
