// Index records of the RADOS backend as read back: every field within its range, or no record.
#include <gtest/gtest.h>

#include "rados/Records.h"

namespace {

namespace rados = storagesvc::rados;

TEST(RadosRecordsTest, ADamagedRecordIsNoRecord) {
    const char* damaged[] = {
        "",
        "F",
        "X 1",
        "D",
        "D -",
        "D 12x",
        "D 1 2",
        "F id 10 1700000000",            // no stripe size
        "F 2 4-3-3",                     // one field where three belong
        "F 2 4 -3 -3",                   // a negative stripe size would wrap to a huge one
        "F id -10 1700000000 4194304",   // a negative size
        "F id +10 1700000000 4194304",
        "F id 10 1700000000 0",          // bytes but no stripes
        "F id 18446744073709551615 1700000000 4194304",  // its count of stripes wraps to 0
        "F id 18446744073709551616 1700000000 4194304",  // above 64 bits
        "F id 10 99999999999999999999 4194304",
        "F id 10  1700000000 4194304",   // an empty field
        "F id 10 1700000000 4194304 ",
        "F id 10 1700000000 4194304 Q 1 /a",
        "F id 10 1700000000 4194304 M 1",
        "F id 10 1700000000 4194304 M x /a",
        "F id 10 1700000000 4194304 A 1",
        "F id 10 1700000000 4194304 A -x /a",
    };
    for (const char* value : damaged) {
        rados::EntryRecord record;
        EXPECT_FALSE(rados::Decode(value, record)) << '"' << value << '"';
    }
}

TEST(RadosRecordsTest, WhatIsWrittenReadsBack) {
    rados::EntryRecord moving;
    moving.id = "0123456789abcdef0123456789abcdef";
    moving.size = 18446744073709551615u - 4194303;  // the largest whose stripes still count
    moving.time = 1700000000;
    moving.stripeBytes = 4194304;
    moving.movingSince = 1700000001;
    moving.movingTo = "/b/a name with spaces.txt";
    rados::EntryRecord arriving = moving;
    arriving.movingSince = 0;
    arriving.movingTo.clear();
    arriving.arrivingSince = 1700000002;
    arriving.arrivingFrom = "/a/its old name.txt";
    rados::EntryRecord folder;
    folder.folder = true;
    folder.time = 1;
    rados::EntryRecord empty;
    empty.id = "e";
    for (const rados::EntryRecord& written : {moving, arriving, folder, empty}) {
        rados::EntryRecord read;
        ASSERT_TRUE(rados::Decode(rados::Encode(written), read)) << rados::Encode(written);
        EXPECT_EQ(rados::Encode(read), rados::Encode(written));
        EXPECT_EQ(read.stripes(), written.stripes());
    }
    EXPECT_EQ(moving.stripes(), 4398046511103u);
}

// The retired versions' queue: keys sort by their due time, and a damaged entry is no entry.
TEST(RadosRecordsTest, QueueEntriesReadBackAndSortByDueTime) {
    EXPECT_LT(rados::QueueKey(999, "b"), rados::QueueKey(1000, "a"));
    std::int64_t due = 0;
    std::string id;
    ASSERT_TRUE(rados::DecodeQueueKey(rados::QueueKey(1700000000, "abc"), due, id));
    EXPECT_EQ(due, 1700000000);
    EXPECT_EQ(id, "abc");
    for (const char* key : {"", "1700000000.abc", "0000000000170000000x.abc", "00000000001700000000."}) {
        EXPECT_FALSE(rados::DecodeQueueKey(key, due, id)) << key;
    }
    const rados::Queued queued{3, "prefix/app", "u1/1/", "i:/a b"};
    rados::Queued read;
    ASSERT_TRUE(rados::DecodeQueued(rados::EncodeQueued(queued), read));
    EXPECT_EQ(rados::EncodeQueued(read), rados::EncodeQueued(queued));
    for (const char* value : {"", "3\nns\nu1/1/", "x\nns\nu1/1/\ni:/", "3\nns\nu1/1/\nd:x.0", "-3\nns\nk\ni:/"}) {
        EXPECT_FALSE(rados::DecodeQueued(value, read)) << value;
    }
}

}  // namespace
