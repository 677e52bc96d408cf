// The one form of time the store writes: four-digit years from 1970 on, or nothing.
#include <gtest/gtest.h>

#include "UtcTime.h"

namespace {

struct UtcCase {
    std::int64_t seconds;
    const char* text;
};

TEST(UtcTimeTest, WritesFourDigitYearsOrNothing) {
    const UtcCase cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},  // a leap day of a century's leap year
        {1798761599, "2026-12-31T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},  // 2100 has no leap day
        {253402300799, "9999-12-31T23:59:59Z"},
        {-1, ""},
        {-50000000000, ""},  // the year 385
        {253402300800, ""},  // the year 10000
        {INT64_MAX, ""},
        {INT64_MIN, ""},
    };
    for (const UtcCase& c : cases) {
        EXPECT_EQ(storagesvc::FormatUtc(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
