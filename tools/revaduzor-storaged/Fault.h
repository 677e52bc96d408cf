// The fault instructions a test puts in the X-Revaduzor-Fault header, obeyed only by a daemon
// started with --enable-faults:
//   status-NNN       answer with HTTP status NNN (400 to 599) without running the request
//   reset            reset the connection without answering and without running the request
//   break-after-N    run the request, close the connection after N answer-body bytes
//   stall-after-N    run the request, send nothing more after N answer-body bytes
//   bad-signature    run the request, send a trailer signature that does not match
#pragma once

#include <cstdint>
#include <string_view>

namespace storaged {

struct Fault {
    enum class Kind { None, Status, Reset, BreakAfter, StallAfter, BadSignature };
    Kind kind = Kind::None;
    int status = 0;           // for Status
    std::uint64_t bytes = 0;  // for BreakAfter and StallAfter
};

// False for text that is no instruction above.
bool ParseFault(std::string_view text, Fault& fault);

}  // namespace storaged
