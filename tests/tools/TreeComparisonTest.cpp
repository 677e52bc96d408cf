// What check reports for a local tree beside a store folder, and how --max-memory and
// --bwlimit let requests go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LastUpdate.h"
#include "MemoryBudget.h"
#include "TreeComparison.h"

namespace revaduzor_cli {
namespace {

// The time is given in seconds, as for Stored, so a test can hand both sides the same number and
// have them agree.
TreeEntry Local(const std::string& name, std::uint64_t bytes, std::int64_t modified,
                bool folder = false) {
    TreeEntry entry;
    entry.relative = name;
    entry.bytes = bytes;
    entry.modified = modified;
    entry.folder = folder;
    return entry;
}

// The seconds are turned into the text a listing would carry, so the comparison has to parse them
// back. A folder is marked as having no size.
TreeEntry Stored(const std::string& name, std::uint64_t bytes, std::int64_t modified,
                 bool folder = false) {
    TreeEntry entry;
    entry.relative = name;
    entry.bytes = bytes;
    entry.sized = !folder;
    entry.lastUpdate = FormatLastUpdate(modified);
    entry.folder = folder;
    return entry;
}

// The pointers lead into the vector given, so it must outlive them and must not grow meanwhile;
// the tests keep theirs in named variables.
std::vector<const TreeEntry*> Pointers(const std::vector<TreeEntry>& entries) {
    std::vector<const TreeEntry*> out;
    for (const TreeEntry& entry : entries) {
        out.push_back(&entry);
    }
    return out;
}

// Of nine names five are reported, in order of name although neither list is sorted. With a window
// of one second, "within.txt" agrees and "newer.txt", 60 seconds off, does not. Folders found on
// one side only, "empty-here" and "empty-there", are not reported.
TEST(TreeComparisonTest, MissingExtraAndDiffering) {
    const std::int64_t t = 1700000000;
    const std::vector<TreeEntry> here = {
        Local("only-here.txt", 1, t), Local("same.txt", 5, t), Local("bigger.txt", 9, t),
        Local("newer.txt", 5, t + 60), Local("within.txt", 5, t + 1),
        Local("kind", 0, t, true), Local("empty-here", 0, t, true)};
    const std::vector<TreeEntry> there = {
        Stored("only-there.txt", 1, t), Stored("same.txt", 5, t), Stored("bigger.txt", 5, t),
        Stored("newer.txt", 5, t), Stored("within.txt", 5, t), Stored("kind", 3, t),
        Stored("empty-there", 0, t, true)};
    const std::vector<Difference> found = CompareTrees(Pointers(here), Pointers(there), 1);
    struct Expected {
        Difference::Kind kind;
        const char* name;
        // Only the beginning of the reason: "time " leaves the rest open, and an empty text
        // matches whatever is there.
        const char* why;
    };
    const Expected expected[] = {
        {Difference::Kind::differs, "bigger.txt", "size 9 here, 5 in the store"},
        {Difference::Kind::differs, "kind", "a folder here, a file in the store"},
        {Difference::Kind::differs, "newer.txt", "time "},
        {Difference::Kind::missing, "only-here.txt", ""},
        {Difference::Kind::extra, "only-there.txt", ""},
    };
    // Stops the test on a mismatch, since the loop below indexes expected by the size of found.
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].kind, expected[i].kind) << found[i].relative;
        EXPECT_EQ(found[i].relative, expected[i].name);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(found[i].why.rfind(expected[i].why, 0), 0u) << found[i].why;
    }
}

TEST(TreeComparisonTest, AStoredFileWithoutASizeDiffers) {
    const std::vector<TreeEntry> here = {Local("a", 5, 100)};
    std::vector<TreeEntry> there = {Stored("a", 5, 100)};
    // Size and time agree, so the lack of a listed size is the only thing left that can make the
    // two differ.
    there[0].sized = false;
    const std::vector<Difference> found = CompareTrees(Pointers(here), Pointers(there), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, Difference::Kind::differs);
}

// The bound itself may be reached: 400 and 600 fill 1000 exactly. Giving back 400 leaves 600 held,
// so 401 is refused and 400 fits.
TEST(MemoryBudgetTest, HoldsWithinTheBoundButAlwaysLetsOneFileGo) {
    MemoryBudget budget(1000);
    EXPECT_TRUE(budget.TryTake(5000));  // nothing held: one file of any size goes
    EXPECT_FALSE(budget.TryTake(1));
    budget.Give(5000);
    EXPECT_TRUE(budget.TryTake(400));
    EXPECT_TRUE(budget.TryTake(600));
    EXPECT_FALSE(budget.TryTake(1));
    budget.Give(400);
    EXPECT_FALSE(budget.TryTake(401));
    EXPECT_TRUE(budget.TryTake(400));
    EXPECT_EQ(budget.held(), 1000u);
    // Added to the 1000 held, this would wrap round to 999 and seem to fit, so the check must not
    // rest on a plain sum.
    EXPECT_FALSE(budget.TryTake(UINT64_MAX));
}

// 2048 MiB gives an eighth, 256 MiB. An eighth of 64 GiB would be 8 GiB, but the result stops at 1
// GiB; a size of 0 gives 64 MiB.
TEST(MemoryBudgetTest, DefaultScalesWithTheMachine) {
    constexpr std::uint64_t kMiB = 1ULL << 20;
    EXPECT_EQ(DefaultMaxMemory(0), 64 * kMiB);
    EXPECT_EQ(DefaultMaxMemory(2048 * kMiB), 256 * kMiB);
    EXPECT_EQ(DefaultMaxMemory(64 * 1024 * kMiB), 1024 * kMiB);
}

// The second argument is the present time. The first 500 bytes occupy the line until 500 ms, so a
// request at 100 ms waits 400. Its 1500 bytes reach to 2000 ms, so one at 1000 ms waits 1000. By
// 5000 ms all that is past, and idle time brings no wait.
TEST(BandwidthLimitTest, EachRequestWaitsForTheBytesBeforeIt) {
    using std::chrono::milliseconds;
    BandwidthLimit limit(1000);  // 1000 bytes a second
    EXPECT_EQ(limit.WaitBefore(500, milliseconds(0)), milliseconds(0));
    EXPECT_EQ(limit.WaitBefore(1500, milliseconds(100)), milliseconds(400));
    EXPECT_EQ(limit.WaitBefore(1, milliseconds(1000)), milliseconds(1000));
    EXPECT_EQ(limit.WaitBefore(1, milliseconds(5000)), milliseconds(0));  // behind: no wait
    // A rate of 0 means no limit; the second huge request shows that the first left no debt
    // behind.
    BandwidthLimit none(0);
    EXPECT_EQ(none.WaitBefore(UINT64_MAX, milliseconds(0)), milliseconds(0));
    EXPECT_EQ(none.WaitBefore(UINT64_MAX, milliseconds(0)), milliseconds(0));
}

}  // namespace
}  // namespace revaduzor_cli
