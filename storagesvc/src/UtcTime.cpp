#include "UtcTime.h"

#include <cstdio>

namespace storagesvc {

std::string FormatUtc(std::int64_t seconds) {
    if (seconds < kEarliestUtc || seconds > kLatestUtc) return {};
    const std::int64_t days = seconds / 86400;
    const std::int64_t second = seconds % 86400;
    // The civil date of a day count, in eras of 400 years that start on 1 March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                                static_cast<int>(year), static_cast<int>(month),
                                static_cast<int>(day), static_cast<int>(second / 3600),
                                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return n == 20 ? std::string(text, 20) : std::string();
}

}  // namespace storagesvc
