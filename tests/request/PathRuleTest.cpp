#include <gtest/gtest.h>

#include <string>

#include "DoubleByte.h"
#include "Multibyte.h"
#include "service/CreVaduzorSvc.h"

namespace {

struct PathCase {
    std::string input;
    bool accepted;
    std::string output;  // what the string holds afterwards; the input itself when rejected
};

void ExpectNormalized(const PathCase& c) {
    std::string path = c.input;
    EXPECT_EQ(reVaduzor::CreVaduzorSvc::NormalizePath(path), c.accepted) << "\"" << c.input << "\"";
    EXPECT_EQ(path, c.output) << "\"" << c.input << "\"";
}

TEST(PathRule, NormalizesSeparatorsAndRefusesColonAndPercent) {
    const PathCase cases[] = {
        // Backslashes become slashes.
        {"\\docs\\reports\\", true, "/docs/reports/"},
        {"a\\b", true, "a/b"},
        {"\\", true, "/"},
        // Every run of separators, of either kind, becomes one slash.
        {"//a///b//", true, "/a/b/"},
        {"////", true, "/"},
        {"\\\\server\\\\share", true, "/server/share"},
        {"a/\\/\\b", true, "a/b"},
        {"a//////////////////b", true, "a/b"},
        // Nothing else is rewritten.
        {"", true, ""},
        {"a/b", true, "a/b"},
        {"/", true, "/"},
        {"./a/../b/.", true, "./a/../b/."},
        {"a//./b", true, "a/./b"},
        {" My Docs / Read Me.TXT ", true, " My Docs / Read Me.TXT "},
        {"a&b<c>'\"", true, "a&b<c>'\""},
        // Refused anywhere in the string, before anything is rewritten.
        {"C:/data", false, "C:/data"},
        {"100%/x", false, "100%/x"},
        {":", false, ":"},
        {"%", false, "%"},
        {"a/b:", false, "a/b:"},
        {"\\\\a\\b%", false, "\\\\a\\b%"},
        {"\\\\a//b:c", false, "\\\\a//b:c"},
        {"%20:x", false, "%20:x"},
    };
    for (const PathCase& c : cases) {
        ExpectNormalized(c);
    }
}

// Byte sequences read as GBK characters or as single bytes. 0x95 0x5C, 0x81 0x5C and 0xB0 0x5C
// are GBK characters whose second byte is the value of a backslash; 0xB0 0xA1 and 0x95 0x95 are
// characters whose second byte is itself in the lead-byte range. Trail bytes in GBK are never
// ":", "%" or "/", so a double-byte character never makes a path refused.
const struct {
    std::string input;
    std::string inGbk;         // NormalizePath result in the GBK code page
    std::string inSingleByte;  // and in a single-byte code page
} kCodePageCases[] = {
    {"\x95\x5C", "\x95\x5C", "\x95/"},
    {"\x81\x5C\xB0\x5C", "\x81\x5C\xB0\x5C", "\x81/\xB0/"},
    {"\x95\x5C\x95\x5C", "\x95\x5C\x95\x5C", "\x95/\x95/"},
    {"\\\x95\x5C\\", "/\x95\x5C/", "/\x95/"},
    {"\x95\x5C/x", "\x95\x5C/x", "\x95/x"},
    {"\x95\x5C//x", "\x95\x5C/x", "\x95/x"},
    {"\x95\x5C\\\\x", "\x95\x5C/x", "\x95/x"},
    {"/dir/\x95\x5C.txt", "/dir/\x95\x5C.txt", "/dir/\x95/.txt"},
    // After a whole character the next backslash stands alone.
    {"\xB0\xA1\\a", "\xB0\xA1/a", "\xB0\xA1/a"},
    {"\x95\x95\\\\a", "\x95\x95/a", "\x95\x95/a"},
    {"\xB0\xA1\xB0\xA1", "\xB0\xA1\xB0\xA1", "\xB0\xA1\xB0\xA1"},
    // A lead byte before a slash, which can't be its trail byte, is a character of its own.
    {"\x81//a", "\x81/a", "\x81/a"},
    // A lead byte cut off at the end is a character of its own.
    {"a\\\x95", "a/\x95", "a/\x95"},
    {"\\\\\x95", "/\x95", "/\x95"},
};

TEST(PathRule, DoubleByteTrailBackslashBelongsToItsCharacter) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    for (const auto& c : kCodePageCases) {
        ExpectNormalized({c.input, true, c.inGbk});
    }
}

TEST(PathRule, DoubleByteCharacterBesideColonOrPercentIsStillRefused) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    const PathCase cases[] = {
        {"\x95\x5C:", false, "\x95\x5C:"},
        {"\x95\x5C%\\", false, "\x95\x5C%\\"},
        {"\xB0\xA1:\\a", false, "\xB0\xA1:\\a"},
        {"%\x95\x5C\\", false, "%\x95\x5C\\"},
        // A byte that can't be a trail byte stands alone after a lead byte.
        {"\x81:", false, "\x81:"},
        {"\x81%", false, "\x81%"},
        {"a\\\x81:b", false, "a\\\x81:b"},
    };
    for (const PathCase& c : cases) {
        ExpectNormalized(c);
    }
}

// The same bytes in a single-byte code page: every 0x5C is a backslash of its own.
TEST(PathRule, SingleByteCodePageTreatsEveryBackslashByteAsSeparator) {
    if (platform::CharLength("\x95\x5C", 2) != 1) {
        GTEST_SKIP() << "the process code page is not single-byte";
    }
    for (const auto& c : kCodePageCases) {
        ExpectNormalized({c.input, true, c.inSingleByte});
    }
}

}  // namespace
