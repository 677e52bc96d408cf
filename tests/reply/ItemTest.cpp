// Result items and the number rule of reply fields.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <boost/make_shared.hpp>

#include "reply/CYmStorageData.h"
#include "reply/ReplyFields.h"

namespace {

using reVaduzor::CYmStorageData;

TEST(Item, NewItemHasDefaults) {
    const CYmStorageData item;
    EXPECT_EQ(item.GetStatus(), 0);
    EXPECT_EQ(item.GetDiskID(), 0);
    EXPECT_EQ(item.GetPathName(), "");
    EXPECT_EQ(item.GetLastUpdate(), "");
    EXPECT_EQ(item.GetDataType(), "");
    // Starts at -1 so that the 0 checked below must come from GetData, which writes the length
    // even when it has no data to return.
    int length = -1;
    EXPECT_EQ(item.GetData(&length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Item, GetDataWithoutLengthPointerReturnsTheData) {
    CYmStorageData item;
    boost::shared_array<unsigned char> block(new unsigned char[3]{'a', 'b', 0});
    item.SetData(block, 2);
    EXPECT_EQ(item.GetData(nullptr), block.get());
}

TEST(Item, SecondPayloadReplacesTheFirst) {
    CYmStorageData item;
    boost::shared_array<unsigned char> first(new unsigned char[2]{'x', 0});
    item.SetData(first, 1);
    // Two owners, the test and the item, show that SetData shares the block instead of copying its
    // bytes.
    EXPECT_EQ(first.use_count(), 2);
    item.SetData(boost::shared_array<unsigned char>(new unsigned char[3]{'y', 'z', 0}), 2);
    EXPECT_EQ(first.use_count(), 1) << "the item let go of the first block";
    int length = 0;
    // Building a string from the bare pointer reads up to the zero that follows the two counted
    // bytes. The block therefore has three bytes for a length of 2; without the zero the read
    // would run past its end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.GetData(&length))), "yz");
    EXPECT_EQ(length, 2);
}

TEST(Item, CopyTakesEveryFieldButThePayload) {
    const auto source = boost::make_shared<CYmStorageData>();
    source->SetStatus(7);
    source->SetDiskID(-2);
    source->SetPathName("/p");
    source->SetData(boost::shared_array<unsigned char>(new unsigned char[2]{'d', 0}), 1);
    CYmStorageData copy;
    EXPECT_EQ(copy.CopyFrom(source), 1);
    EXPECT_EQ(copy.GetStatus(), 7);
    EXPECT_EQ(copy.GetDiskID(), -2);
    EXPECT_EQ(copy.GetPathName(), "/p");
    int length = -1;
    // The source holds one byte, yet the copy reports no data: code that copies an item and wants
    // its payload must set that separately.
    EXPECT_EQ(copy.GetData(&length), nullptr);
    EXPECT_EQ(length, 0);

    EXPECT_EQ(copy.CopyFrom(boost::shared_ptr<CYmStorageData>()), 0);
    EXPECT_EQ(copy.GetStatus(), 7) << "an empty source changes nothing";
}

// Leading white space and one sign are accepted, then digits are read up to the first other
// character: "3.9" gives 3, and "- 5" gives 0 because a blank follows the sign. Values beyond int
// stop at its limits, which atoi itself doesn't promise.
TEST(ReplyNumber, FollowsTheAtoiRules) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42},           {"  42", 42},         {"\t\n-17", -17},   {"+8", 8},
        {"12abc", 12},        {"abc12", 0},         {"", 0},            {"-", 0},
        {"- 5", 0},           {"--5", 0},           {"007", 7},         {"3.9", 3},
        {"2147483647", INT_MAX},                    {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},                   {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reVaduzor::ToNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
