// When a request the daemon refused before carrying it out (429: too many requests, 503:
// unavailable) is sent again, and what the pause says.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace wycmdsvc {

// Only these refusals are sent again: the daemon gives them before it carries anything out.
bool RefusedForNow(int httpStatus);

// The pause before attempt (1 for the first retry) of a refused request: the daemon's
// Retry-After (-1 for none), but no less than a back-off of 0.5 s doubling with each attempt,
// and no more than 30 s; nullopt once the attempts are spent.
std::optional<std::chrono::milliseconds> PauseBeforeRetry(int retryAfterSeconds, int attempt);

// "too many requests for user u", "the daemon is unavailable", for messages.
std::string RefusalCause(int httpStatus, const std::string& userId);

}  // namespace wycmdsvc
