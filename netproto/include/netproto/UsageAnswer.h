// The daemon's answer about a user's usage: a route of its own beside the storage service's
// (the same target, service kUsageService), reached by the same signed exchange with an
// empty body, so that no storage action changes. Its body is one line,
//     <bytes> <files> <quota-bytes> <quota-files>\n
// each quota a number or "none".
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace netproto {

inline constexpr char kUsageTarget[] = "DIZederad";
inline constexpr char kUsageService[] = "UsageSvc";

struct UsageFigures {
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t quotaBytes = kNone;
    std::uint64_t quotaFiles = kNone;
};

std::string FormatUsage(const UsageFigures& figures);
// False for anything but such a line.
bool ParseUsage(const std::string& text, UsageFigures& figures);

}  // namespace netproto
