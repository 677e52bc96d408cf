#include "wire/UtcTime.h"

#include <cstdio>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace wire {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

const boost::gregorian::date& Epoch() {
    static const boost::gregorian::date epoch(1970, 1, 1);
    return epoch;
}

bool Digits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> ParseUtc(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
        !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (year < 1970 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::int64_t days = 0;
    try {
        // The calendar refuses a month or day that does not exist (30 February, say).
        const boost::gregorian::date date(static_cast<unsigned short>(year),
                                          static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        days = (date - Epoch()).days();
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string FormatUtc(std::int64_t seconds) {
    if (seconds < kEarliestUtc || seconds > kLatestUtc) return {};
    const std::int64_t second = seconds % kSecondsPerDay;
    const boost::gregorian::date date =
        Epoch() + boost::gregorian::days(static_cast<long>(seconds / kSecondsPerDay));
    const boost::gregorian::date::ymd_type ymd = date.year_month_day();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                                static_cast<int>(ymd.year), static_cast<int>(ymd.month),
                                static_cast<int>(ymd.day), static_cast<int>(second / 3600),
                                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return n == 20 ? std::string(text, 20) : std::string();
}

}  // namespace wire
