#include "RefusalPacing.h"

#include <algorithm>

namespace wycmdsvc {

namespace {

constexpr int kMostRetries = 6;
constexpr std::chrono::milliseconds kFirstBackOff{500};
constexpr std::chrono::milliseconds kLongestPause{30000};

}  // namespace

bool RefusedForNow(int httpStatus) { return httpStatus == 429 || httpStatus == 503; }

std::optional<std::chrono::milliseconds> PauseBeforeRetry(int retryAfterSeconds, int attempt) {
    if (attempt < 1 || attempt > kMostRetries) {
        return std::nullopt;
    }
    const std::chrono::milliseconds backOff = kFirstBackOff * (1 << (attempt - 1));
    const std::chrono::milliseconds asked =
        std::chrono::seconds(std::max(retryAfterSeconds, 0));
    return std::min(std::max(backOff, asked), kLongestPause);
}

std::string RefusalCause(int httpStatus, const std::string& userId) {
    if (httpStatus == 429) {
        return "too many requests for user " + userId;
    }
    return "the daemon is unavailable (stopping, or its nonce store out of reach)";
}

}  // namespace wycmdsvc
