/*
 * Converts between fixed-width UTC text and seconds since 1970 by integer arithmetic alone, with
 * no use of the system's time zone. Both directions count days in 400-year eras of 146097 days,
 * with years that start in March.
 */
#include "UtcTime.h"

#include <cstdio>

namespace storagesvc {
namespace {

// Does no bounds check: the caller must have made sure that at + count lies within text.
bool Digits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<std::int64_t> ParseUtc(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes first, as the fixed positions after it rely on it.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
        !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month's range is tested before it indexes kDays.
    if (year < 1970 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    // 1 March gives 0 and 1 January gives 306, leap year or not.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count of 1970-01-01 from 0000-03-01, so that date yields 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string FormatUtc(std::int64_t seconds) {
    if (seconds < kEarliestUtc || seconds > kLatestUtc) return {};
    const std::int64_t days = seconds / 86400;
    const std::int64_t second = seconds % 86400;
    // The civil date of a day count, in eras of 400 years that start on 1 March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing by 365. The era's last day, 146096, becomes 145999
    // and gives year 399, where plain division would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of ParseUtc: day 306 gives 10, which becomes January, day 1, of
    // the next calendar year.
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
