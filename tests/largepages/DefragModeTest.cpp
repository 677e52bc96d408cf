// Huge-page advice is given only where the kernel's chosen defrag mode never compacts memory
// on the fault of an advised region.
#include "largepages/DefragMode.h"

#include <gtest/gtest.h>

namespace {

TEST(DefragMode, AdviceOnlyWhereFaultsNeverWaitOnCompaction) {
    const struct {
        const char* setting;
        bool cheap;
    } cases[] = {
        {"always defer defer+madvise [madvise] never", false},
        {"[always] defer defer+madvise madvise never", false},
        {"always defer [defer+madvise] madvise never", false},
        {"always [defer] defer+madvise madvise never", true},
        {"always defer defer+madvise madvise [never]", true},
        {"always defer defer+madvise madvise never", false},  // nothing chosen
        {"", false},                                          // unreadable
        {"always [defer", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(largepages::FaultsWithoutCompaction(c.setting), c.cheap) << c.setting;
    }
}

}  // namespace
