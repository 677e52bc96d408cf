// The usage route's answer line, written and read back, and anything else refused.
#include <gtest/gtest.h>

#include "netproto/UsageAnswer.h"

namespace {

// Writes usage figures as one line of text and parses them back, expecting all four unchanged,
// then feeds the parser lines it must refuse.
TEST(UsageAnswer, ReadsBackWhatItWrites) {
    // A quota of 0 must stay distinct from kNone, and byte counts must survive up to 2^64 - 2.
    const netproto::UsageFigures cases[] = {
        {0, 0, netproto::UsageFigures::kNone, netproto::UsageFigures::kNone},
        {12345, 6, 100000, 10},
        {18446744073709551614u, 1, 0, netproto::UsageFigures::kNone},
    };
    for (const netproto::UsageFigures& figures : cases) {
        netproto::UsageFigures read;
        ASSERT_TRUE(netproto::ParseUsage(netproto::FormatUsage(figures), read));
        EXPECT_EQ(read.bytes, figures.bytes);
        EXPECT_EQ(read.files, figures.files);
        EXPECT_EQ(read.quotaBytes, figures.quotaBytes);
        EXPECT_EQ(read.quotaFiles, figures.quotaFiles);
    }
}

TEST(UsageAnswer, RefusesAnythingElse) {
    // The twenty nines exceed 64 bits and must be refused, not wrapped round.
    for (const char* text : {"", "1 2 3", "1 2 3 4 5", "-1 2 3 4", "1 2 none x",
                             "99999999999999999999 1 1 1", "1 2 3 4extra", "\xff 1 1 1"}) {
        netproto::UsageFigures read;
        EXPECT_FALSE(netproto::ParseUsage(text, read)) << text;
    }
}

}  // namespace
