#include <gtest/gtest.h>

#include <string>

#include "DoubleByte.h"
#include "Multibyte.h"

namespace {

// Offset of the last c in text, or -1.
long LastAt(const std::string& text, char c) {
    const char* found = platform::FindLastChar(text.c_str(), c);
    return found ? static_cast<long>(found - text.c_str()) : -1;
}

TEST(Multibyte, FindsTheLastSingleByteCharacter) {
    EXPECT_EQ(LastAt("C:\\data\\lib\\module.dll", '\\'), 11);
    EXPECT_EQ(LastAt("module.dll", '\\'), -1);
    EXPECT_EQ(LastAt("", '\\'), -1);
    EXPECT_EQ(LastAt("\\", '\\'), 0);
}

// In GBK, 0x95 0x5C is one character whose second byte has the value of a backslash.
TEST(Multibyte, DoubleByteTrailByteIsNotASeparator) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    EXPECT_EQ(LastAt("D:\\apps\\\x95\x5Clib.dll", '\\'), 7);
    EXPECT_EQ(LastAt("\x95\x5C", '\\'), -1);
    EXPECT_EQ(LastAt("\x95\x5C\\", '\\'), 2);
}

TEST(Multibyte, DoubleByteCharacterLengths) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(gbk);
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"a", 1},
        {"\x95\x5C", 2},
        {"\xB0\xA1x", 2},
        // A lead byte before a byte that can't be its trail byte is a character of its own.
        {"\x81\x3A", 1},
        {"\x81\x25", 1},
        {"\x81\x7F", 1},
        {"\xFE\xFF", 1},
        {"\x81\x40", 2},                  // the first and last trail bytes of GBK
        {"\x81\xFE", 2},
        {"\x95", 1},                      // lead byte cut off at the end
        {std::string("\x95\0x", 3), 1},   // a NUL never completes a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::CharLength(c.text.data(), c.text.size()), c.length) << c.text;
    }
}

}  // namespace
