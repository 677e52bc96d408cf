// The minimum rate over a sliding window of the time spent waiting for a body.
#include <gtest/gtest.h>

#include "RateWindow.h"

namespace {

using std::chrono::milliseconds;

TEST(RateWindowTest, ATrickleFailsOnceAWindowHasPassedWhateverCameBefore) {
    storaged::RateWindow rate(1000, milliseconds(1000));  // 1000 B/s over 1 s
    EXPECT_TRUE(rate.Kept(milliseconds(10), 1 << 20)) << "a fast start";
    // Then one byte every 100 ms: kept while the fast start is within the window.
    bool kept = true;
    int reads = 0;
    while (kept && reads < 100) {
        kept = rate.Kept(milliseconds(100), 1);
        ++reads;
    }
    EXPECT_FALSE(kept);
    EXPECT_LE(reads, 11);
}

TEST(RateWindowTest, TheRateKeptOrBetterNeverFails) {
    const struct {
        milliseconds wait;
        std::uint64_t bytes;
    } cases[] = {{milliseconds(1), 1}, {milliseconds(100), 100}, {milliseconds(1000), 1000},
                 {milliseconds(3000), 5000}};
    for (const auto& c : cases) {
        storaged::RateWindow rate(1000, milliseconds(1000));
        for (int i = 0; i < 3000; ++i) {
            ASSERT_TRUE(rate.Kept(c.wait, c.bytes)) << c.wait.count() << " ms, read " << i;
        }
    }
}

TEST(RateWindowTest, AWaitLongerThanTheWindowWithNothingFails) {
    storaged::RateWindow rate(1000, milliseconds(1000));
    EXPECT_TRUE(rate.Kept(milliseconds(500), 1000));
    EXPECT_FALSE(rate.Kept(milliseconds(1200), 0));
}

}  // namespace
