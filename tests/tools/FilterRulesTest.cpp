// Which files --include, --exclude, --min-size, --max-size and --max-age take, and how
// their values read.
#include <gtest/gtest.h>

#include <string>

#include "ExitCode.h"
#include "FilterRules.h"

namespace revaduzor_cli {
namespace {

// Checks the file filter from its parts upwards: single patterns against paths, then the text
// forms of sizes and ages, then a Filter built from such options. Each PatternCase is one row of
// the pattern table, with a path written relative to the top and '/' between its names. The Filter
// tests pass the current time in as a number, so their age limits don't depend on the clock.
struct PatternCase {
    const char* pattern;
    const char* path;
    bool matches;
};

// A pattern without a leading '/' is held against the last whole names of the path, so "b/c" takes
// "a/b/c" but not "ab/c". Braces may nest: "{a,b{c,d}}.txt" stands for a.txt, bc.txt and bd.txt.
TEST(FilterPatternTest, MatchesAsTheTableSays) {
    const PatternCase cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "sub/deeper/a.txt", true},   // unanchored: the last names
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "sub.txt/a.bin", false},
        {"/*.txt", "a.txt", true},
        {"/*.txt", "sub/a.txt", false},         // anchored: from the top, '*' stops at '/'
        {"/sub/**", "sub/deeper/a.txt", true},
        {"/sub/**", "other/sub/a.txt", false},
        {"sub/**", "other/sub/a.txt", true},
        {"b/c", "a/b/c", true},
        {"b/c", "ab/c", false},                 // a name is matched whole
        {"**/c", "c", false},
        {"**", "a/b/c", true},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"[ab]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"[]]x", "]x", true},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"*.{jpg,png}", "p/a.png", true},
        {"*.{jpg,png}", "a.gif", false},
        {"{a,b{c,d}}.txt", "bd.txt", true},
        {"文件 *.txt", "many/文件 3.txt", true},
        {"[ab", "a", false},                    // malformed: matches nothing
        {"{a,b", "a", false},
        {"", "a", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(PatternMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
    }
}

TEST(FilterPatternTest, ManyStarsOnALongNameEndAtOnce) {
    const std::string path(4000, 'a');
    // The path has no 'b', so a matcher that tried every way to share the letters among the stars
    // would practically never finish. No time is asserted; such a matcher would show as a test
    // that hangs.
    EXPECT_FALSE(PatternMatches("*a*a*a*a*a*a*a*a*a*a*a*a*b", path));
    EXPECT_TRUE(PatternMatches("**a**a**a**a**a**a**a", path));
    std::string many;
    for (int i = 0; i < 12; ++i) {
        // Twelve groups of four make 16777216 words.
        many += "{a,b,c,d}";  // 4^12 words: refused, not expanded
    }
    EXPECT_FALSE(PatternMatches(many, "abcd"));
}

TEST(FilterValuesTest, ByteCountsAndAges) {
    EXPECT_EQ(ParseByteCount("0"), 0u);
    EXPECT_EQ(ParseByteCount("500"), 500u);
    EXPECT_EQ(ParseByteCount("10K"), 10240u);
    // Units are powers of 1024 and fractions are allowed: 1.5 * 1048576 = 1572864.
    EXPECT_EQ(ParseByteCount("1.5M"), 1572864u);
    EXPECT_EQ(ParseByteCount("2G"), 2147483648u);
    EXPECT_EQ(ParseByteCount("2GiB"), 2147483648u);
    EXPECT_EQ(ParseByteCount("3k"), 3072u);
    EXPECT_EQ(ParseByteCount("7B"), 7u);
    // A general number parser would accept "1e30", "nan" and the leading blank, so these rows keep
    // the accepted syntax narrow.
    for (const char* bad : {"", "M", "-1", "1X", "1MM", "1e30", "nan", " 1"}) {
        EXPECT_FALSE(ParseByteCount(bad)) << bad;
    }
    // Ages come out in seconds, and a bare number is already seconds. Here "m" means minutes, so
    // "10m" is 600, and "3d" is 3 * 86400 = 259200.
    EXPECT_EQ(ParseAge("90"), 90);
    EXPECT_EQ(ParseAge("10m"), 600);
    EXPECT_EQ(ParseAge("2h"), 7200);
    EXPECT_EQ(ParseAge("3d"), 259200);
    EXPECT_EQ(ParseAge("1w"), 604800);
    for (const char* bad : {"", "h", "2x", "2hh", "-1d"}) {
        EXPECT_FALSE(ParseAge(bad)) << bad;
    }
}

// A file has to pass every rule that is set. The calls vary one property at a time around a file
// that is taken, so a failure points to the rule at fault.
TEST(FilterTest, ExcludesFirstThenIncludesThenSizeAndAge) {
    FilterOptions given;
    given.include = {"*.txt", "/keep/**"};
    given.exclude = {"secret*"};
    given.maxSize = "1K";
    given.minSize = "1";
    given.maxAge = "1d";
    const Filter filter(given);
    ASSERT_TRUE(filter.active());
    const std::int64_t now = 1000000;
    EXPECT_TRUE(filter.TakesFile("a/b.txt", 10, now, now));
    EXPECT_TRUE(filter.TakesFile("keep/x.bin", 10, now, now));
    EXPECT_FALSE(filter.TakesFile("a/b.bin", 10, now, now));        // no include matched
    EXPECT_FALSE(filter.TakesFile("secret.txt", 10, now, now));     // excluded before included
    EXPECT_FALSE(filter.TakesFile("a.txt", 2048, now, now));        // too large
    EXPECT_FALSE(filter.TakesFile("a.txt", 0, now, now));           // too small
    EXPECT_FALSE(filter.TakesFile("a.txt", 10, now - 86401, now));  // too old
    // The age limit is inclusive: exactly 86400 seconds old is still within "1d", one second more
    // is not.
    EXPECT_TRUE(filter.TakesFile("a.txt", 10, now - 86400, now));
    // With a limit set, an unknown size or time counts as not passing it.
    EXPECT_FALSE(filter.TakesFile("a.txt", std::nullopt, now, now));  // size not known
    EXPECT_FALSE(filter.TakesFile("a.txt", 10, std::nullopt, now));   // time not known
}

TEST(FilterTest, NoRulesTakeEverythingAndBadValuesAreUsageErrors) {
    const Filter none;
    EXPECT_FALSE(none.active());
    EXPECT_TRUE(none.TakesFile("any/thing", std::nullopt, std::nullopt, 0));
    FilterOptions excludeOnly;
    excludeOnly.exclude = {"*.tmp"};
    // Without include patterns, whatever is not excluded is taken, and the unknown size and time
    // don't matter because no limit asks for them.
    EXPECT_TRUE(Filter(excludeOnly).TakesFile("a.txt", std::nullopt, std::nullopt, 0));
    // The letters of each name choose the option to spoil: a leading 'a' picks maxAge, otherwise a
    // second letter 'i' picks minSize and the rest maxSize.
    for (const char* field : {"min", "max", "age"}) {
        FilterOptions bad;
        (field[0] == 'a' ? bad.maxAge : field[1] == 'i' ? bad.minSize : bad.maxSize) = "ten";
        try {
            // A bad value must throw while the Filter is being built, before any file is asked
            // about.
            const Filter filter(bad);
            ADD_FAILURE() << field << " took 'ten'";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), ExitCode::usage);
            // The message has to quote the rejected value, so the user can see which one was
            // meant.
            EXPECT_NE(std::string(failure.what()).find("'ten'"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace revaduzor_cli
