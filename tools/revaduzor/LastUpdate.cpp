/*
 * Converts between "YYYY-MM-DDTHH:MM:SSZ" and seconds since 1970 by plain arithmetic, without the
 * C library's time zone functions. Both directions count years from March, which puts the leap day
 * at the year's end, and group them in eras of 400 years, or 146097 days.
 */
#include "LastUpdate.h"

#include <cstdio>

namespace revaduzor_cli {

std::optional<std::int64_t> ParseLastUpdate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
        return std::nullopt;
    }
    // Days from 1970-01-01 to the civil date, in the proleptic Gregorian calendar.
    const int year = y - (mo <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division round down for negative years: -1 belongs to era
    // -1, as its year 399.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // March counts as month 0, and (153 * m + 2) / 5 gives the days before month m: 31 for April,
    // 61 for May. 2024-02-29 is in year 2023 as month 11, so its day is 337 + 28 = 365.
    const int dayOfYear = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-02-29 this is 5 *
    // 146097 + 8765 - 719468 = 19782.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

std::string FormatLastUpdate(std::int64_t seconds) {
    // Up to 9999-12-31T23:59:59Z.
    if (seconds < 0 || seconds > 253402300799LL) {
        return {};
    }
    const std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    // The civil date of a day count from 1970-01-01, in the proleptic Gregorian calendar.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. Day 8765 of an era becomes
    // 8759 and so year 23; a plain division would give 24.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of ParseLastUpdate: day 365 gives month 11, which is February, and
    // day 29.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t d = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yearOfEra + era * 400 + (m <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(y),
                  static_cast<int>(m), static_cast<int>(d), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

}  // namespace revaduzor_cli
