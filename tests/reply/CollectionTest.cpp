// The result collection read directly: first parts, payload joining, finishing, listings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ReplyParts.h"
#include "WYCmdSvcErrors.h"
#include "reply/CYmStorageDataCollection.h"
#include "reply/PayloadBuffer.h"

namespace {

using reVaduzor::CYmStorageDataCollection;
using reVaduzor::IYmStorageData;
using testsupport::FirstPart;
using testsupport::Response;
using testsupport::Shared;

// Reads an item's payload as a string. The length starts at -1 so that a GetData which returns
// null without setting it gives "<bad length>", which no test expects, rather than passing for an
// empty payload.
std::string DataOf(const IYmStorageData* item) {
    int length = -1;
    const unsigned char* data = item->GetData(&length);
    if (!data) {
        return length == 0 ? "" : "<bad length>";
    }
    // The byte after the payload is read too, so a block must be at least one byte longer than the
    // length it reports.
    EXPECT_EQ(data[length], 0) << "a payload block ends with a NUL";
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Holds a collection whose type is set before any part is parsed, because a first part is refused
// when its action differs from the type. Type 2 is a file reply; Listing passes 1.
class Collection : public ::testing::Test {
protected:
    explicit Collection(int type = 2) { collection.SetType(type); }

    // A first part completes the reply unless told otherwise, while Append leaves it open unless
    // told otherwise, so a test spells out the flag where it departs from that.
    bool First(const std::string& part, int completes = 1) {
        return collection.ParseFirstPart(Shared(part), static_cast<int>(part.size()), completes);
    }
    bool Append(const std::string& part, int completes = 0) {
        return collection.AppendPart(Shared(part), static_cast<int>(part.size()), completes);
    }
    const IYmStorageData* Item(int index) const { return collection.GetItem(index); }

    CYmStorageDataCollection collection;
};

TEST(NewCollection, HasNoTypeAndNoItems) {
    CYmStorageDataCollection collection;
    EXPECT_EQ(collection.GetType(), 0);
    EXPECT_EQ(collection.GetCount(), 0);
    EXPECT_EQ(collection.GetItem(0), nullptr);
}

TEST_F(Collection, ItemIndexOutsideTheItemsGivesNull) {
    ASSERT_TRUE(First(FirstPart(Response(2))));
    EXPECT_NE(collection.GetItem(0), nullptr);
    EXPECT_EQ(collection.GetItem(1), nullptr);
    EXPECT_EQ(collection.GetItem(-1), nullptr);
    EXPECT_EQ(collection.GetItem(INT_MIN), nullptr);
}

// The payload is built with an explicit length of 8, three letters, a NUL and four more; without
// it the string would stop after "pay" and the test would not show that a NUL survives.
TEST_F(Collection, OnePartReplyGivesTheHeaderItemWithItsPayload) {
    ASSERT_TRUE(First(FirstPart(Response(2, "<Status>0</Status><LastUpdate>2026-12-01</LastUpdate>"
                                            "<DiskID>3</DiskID><PathName>/a.txt</PathName>"
                                            "<DataType>text/xml</DataType>"),
                                std::string("pay\0load", 8))));
    ASSERT_EQ(collection.GetCount(), 1);
    const IYmStorageData* header = Item(0);
    EXPECT_EQ(header->GetStatus(), 0);
    EXPECT_EQ(header->GetLastUpdate(), "2026-12-01");
    EXPECT_EQ(header->GetDiskID(), 3);
    EXPECT_EQ(header->GetPathName(), "/a.txt");
    EXPECT_EQ(header->GetDataType(), "text/xml");
    EXPECT_EQ(DataOf(header), std::string("pay\0load", 8));
}

// The action is compared as a number, so "02" equals type 2.
TEST_F(Collection, ActionWrittenWithALeadingZeroMatches) {
    EXPECT_TRUE(First(FirstPart("<Response><Act>02</Act></Response>")));
    EXPECT_EQ(collection.GetCount(), 1);
}

// Parts that can't be read change nothing: no item, no payload, no finishing.
TEST_F(Collection, RefusedFirstPartsChangeNothing) {
    const std::string document = Response(2);
    std::string negative = FirstPart(document, "xyz");
    negative[3] = static_cast<char>(0x80);  // L < 0
    std::string beyond = FirstPart(document);
    beyond[0] = static_cast<char>(beyond[0] + 1);  // L one byte past the part
    const struct {
        const char* why;
        std::string part;
    } cases[] = {
        {"empty", ""},
        {"shorter than its length", std::string("\x01\x00\x00", 3)},
        {"no document", std::string(4, '\0')},
        {"negative length", negative},
        {"length beyond the part", beyond},
        {"unreadable document", FirstPart("<Response><Act>2</Act>", "payload")},
        {"another action", FirstPart(Response(3), "payload")},
        {"no action", FirstPart("<Response><Status>0</Status></Response>", "payload")},
        {"another root", FirstPart("<Reply><Act>2</Act></Reply>", "payload")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CYmStorageDataCollection fresh;
        fresh.SetType(2);
        EXPECT_FALSE(fresh.ParseFirstPart(Shared(c.part), static_cast<int>(c.part.size()), 1));
        EXPECT_EQ(fresh.refusal(), WYCmdSvr::kErrorUnreadableAnswer);
        EXPECT_EQ(fresh.GetCount(), 0);
        EXPECT_FALSE(fresh.AppendPart(Shared(""), 0, 1)) << "an empty part is refused";
        EXPECT_TRUE(fresh.AppendPart(Shared("late"), 4, 1)) << "payload is still gathered";
        EXPECT_EQ(fresh.GetCount(), 0) << "but never finished without a header item";
    }
}

TEST_F(Collection, NullOrNegativeLengthPartsAreRefused) {
    EXPECT_FALSE(collection.ParseFirstPart(boost::shared_array<unsigned char>(), 10, 1));
    const std::string part = FirstPart(Response(2));
    EXPECT_FALSE(collection.ParseFirstPart(Shared(part), -1, 1));
    // A valid header is needed before the refused appends: with an item present, bytes wrongly
    // accepted under the completing flag would show up in its data.
    ASSERT_TRUE(First(part));
    EXPECT_FALSE(collection.AppendPart(Shared("abc"), -3, 1));
    EXPECT_FALSE(collection.AppendPart(boost::shared_array<unsigned char>(), 3, 1));
    EXPECT_EQ(DataOf(Item(0)), "");
}

// The flag on a first part without payload doesn't close the reply: payload that comes later still
// reaches the item.
TEST_F(Collection, DocumentAloneNeverFinishes) {
    ASSERT_TRUE(First(FirstPart(Response(2)), 1));
    EXPECT_EQ(DataOf(Item(0)), "");
    ASSERT_TRUE(Append("rest", 1));
    EXPECT_EQ(DataOf(Item(0)), "rest");
}

TEST_F(Collection, JoinsPartsInArrivalOrderAndFinishesOnTheFlag) {
    ASSERT_TRUE(First(FirstPart(Response(2), "one,"), 0));
    ASSERT_TRUE(Append("two,", 0));
    // Until the completing flag comes, the item gives null with length 0, even though two parts
    // have been gathered.
    EXPECT_EQ(DataOf(Item(0)), "") << "nothing is handed over before the flag";
    ASSERT_TRUE(Append("three", 1));
    EXPECT_EQ(DataOf(Item(0)), "one,two,three");
}

// Each flag hands over the bytes gathered since the one before and replaces the item's data, so
// "one" gives way to "two" and that to "three". To get a joined payload, the flag belongs on the
// last part alone.
TEST_F(Collection, FlagOnEveryPartHandsOverOnlyWhatCameSinceTheLastOne) {
    ASSERT_TRUE(First(FirstPart(Response(2), "one"), 1));
    ASSERT_TRUE(Append("two", 1));
    ASSERT_TRUE(Append("three", 1));
    EXPECT_EQ(DataOf(Item(0)), "three");
}

// A payload that comes whole is the part's own block, not a copy of it; one that comes in
// several parts is joined into a block of the collection's.
TEST_F(Collection, APayloadThatComesWholeSharesItsPartsBlock) {
    const std::string document = Response(2);
    struct Case {
        const char* name;
        bool inFirstPart;  // else in the part after a first part without payload
    };
    for (const Case c : {Case{"in the first part", true}, Case{"in the second part", false}}) {
        SCOPED_TRACE(c.name);
        CYmStorageDataCollection whole;
        whole.SetType(2);
        const std::string first = FirstPart(document, c.inFirstPart ? "payload" : "");
        // Held here for the whole case, so the block stays alive and its address can be compared
        // with the one the item returns.
        const boost::shared_array<unsigned char> firstBlock = Shared(first);
        ASSERT_TRUE(whole.ParseFirstPart(firstBlock, static_cast<int>(first.size()),
                                         c.inFirstPart ? 1 : 0));
        boost::shared_array<unsigned char> block = firstBlock;
        // "payload" is seven bytes and ends the part, so it starts seven bytes before the end.
        std::size_t offset = first.size() - 7;
        if (!c.inFirstPart) {
            block = Shared("payload");
            offset = 0;
            ASSERT_TRUE(whole.AppendPart(block, 7, 1));
        }
        int length = 0;
        // Compares addresses, not contents: equal bytes in a copy would fail. As the item points
        // into the part's block, the NUL that DataOf looks for has to be in that block already.
        EXPECT_EQ(whole.GetItem(0)->GetData(&length), block.get() + offset);
        EXPECT_EQ(DataOf(whole.GetItem(0)), "payload");
    }
    // Here the payload lies in two separate blocks, so no single part can serve as the item's
    // data.
    ASSERT_TRUE(First(FirstPart(document, "pay"), 0));
    const boost::shared_array<unsigned char> last = Shared("load");
    ASSERT_TRUE(collection.AppendPart(last, 4, 1));
    int length = 0;
    EXPECT_NE(Item(0)->GetData(&length), last.get());
    EXPECT_EQ(DataOf(Item(0)), "payload");
}

// Lengths run from 1 to 97 and start over, while the letters repeat after 26, so parts of equal
// length carry different letters and a swapped or lost one shows. With "head" and "!" the whole
// comes to 14309 bytes.
TEST_F(Collection, JoinsManyPartsWithoutLosingBytes) {
    std::string expected = "head";
    ASSERT_TRUE(First(FirstPart(Response(2), "head"), 0));
    for (int i = 0; i < 300; ++i) {
        const std::string part(static_cast<std::size_t>(i % 97 + 1), static_cast<char>('a' + i % 26));
        expected += part;
        ASSERT_TRUE(Append(part, 0));
    }
    ASSERT_TRUE(Append("!", 1));
    EXPECT_EQ(DataOf(Item(0)), expected + "!");
}

// A get declares its payload's length in Size; the payload is what arrives all the same, and a
// declaration far off the truth, or beyond what is worth reserving, changes nothing in it until
// the reply is over: then a payload that does not add up to it is no result. A few
// MiB, so that the payload outgrows a small block and, on Windows, moves into a region of its
// own.
TEST(DeclaredSize, PayloadIsWhatArrivesAndMustAddUpToSize) {
    std::string payload;
    for (int i = 0; payload.size() < 3 * 1024 * 1024; ++i) {
        payload += std::to_string(i) + ',';
    }
    const struct {
        const char* why;
        std::string size;
    } cases[] = {
        {"exact", std::to_string(payload.size())},
        {"exact, leading zeros", "00" + std::to_string(payload.size())},
        {"too small", "10"},
        {"too large", "50000000"},
        {"beyond 32 bits", "99999999999999"},
        {"zero", "0"},
        {"negative", "-5"},
        {"not a number", "many"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CYmStorageDataCollection collection;
        collection.SetType(2);
        const std::string first =
            FirstPart(Response(2, "<Size>" + c.size + "</Size>"), payload.substr(0, 7));
        ASSERT_TRUE(collection.ParseFirstPart(Shared(first), static_cast<int>(first.size()), 0));
        const std::size_t partSize = 64 * 1024;
        for (std::size_t at = 7; at < payload.size(); at += partSize) {
            const std::string part = payload.substr(at, partSize);
            ASSERT_TRUE(collection.AppendPart(Shared(part), static_cast<int>(part.size()),
                                              at + partSize >= payload.size() ? 1 : 0));
        }
        EXPECT_EQ(DataOf(collection.GetItem(0)), payload);
        // Only once the reply is over is it told whether the payload adds up.
        collection.Conclude();
        ASSERT_EQ(collection.GetCount(), 1);
        if (std::string(c.why).rfind("exact", 0) == 0) {
            EXPECT_EQ(DataOf(collection.GetItem(0)), payload);
        } else {
            EXPECT_EQ(collection.GetItem(0)->GetStatus(), WYCmdSvr::kErrorReplyCutShort);
            EXPECT_EQ(DataOf(collection.GetItem(0)), "");
        }
    }
    EXPECT_EQ(reVaduzor::PayloadBuffer::ReservationFor(INT64_MAX),
              reVaduzor::PayloadBuffer::kMaxReservation)
        << "a declaration reserves no more than the bound";
}

// Header items add up, but there is one payload for the whole collection. The second first part
// drops "old", and "new" then goes to item 0, not to the header that came with the restart.
TEST_F(Collection, SecondFirstPartAddsAHeaderAndStartsThePayloadAnew) {
    ASSERT_TRUE(First(FirstPart(Response(2, "<PathName>/one</PathName>"), "old"), 0));
    ASSERT_TRUE(First(FirstPart(Response(2, "<PathName>/two</PathName>")), 0));
    ASSERT_TRUE(Append("new", 1));
    ASSERT_EQ(collection.GetCount(), 2);
    EXPECT_EQ(Item(0)->GetPathName(), "/one");
    EXPECT_EQ(DataOf(Item(0)), "new") << "the payload goes to the first item";
    EXPECT_EQ(Item(1)->GetPathName(), "/two");
}

TEST_F(Collection, DataErrorIsTheOneItemWithTheCodeAlone) {
    ASSERT_TRUE(First(FirstPart(Response(2, "<Status>5</Status><PathName>/p</PathName>"), "x"),
                      0));
    ASSERT_TRUE(collection.DataError(-42));
    ASSERT_EQ(collection.GetCount(), 1);
    const IYmStorageData* error = Item(0);
    EXPECT_EQ(error->GetStatus(), -42);
    EXPECT_EQ(error->GetDiskID(), 0);
    EXPECT_EQ(error->GetPathName(), "");
    EXPECT_EQ(error->GetLastUpdate(), "");
    EXPECT_EQ(error->GetDataType(), "");
    EXPECT_EQ(DataOf(error), "");
}

// With no item to receive it, finishing reports false. "early" doesn't turn up in the item made
// afterwards, and finishing with nothing gathered still succeeds once there is an item.
TEST_F(Collection, FinishingWithoutItemsKeepsThePayload) {
    ASSERT_TRUE(Append("early", 0));
    EXPECT_FALSE(collection.FinishPayload());
    ASSERT_TRUE(First(FirstPart(Response(2)), 0));
    ASSERT_TRUE(collection.FinishPayload());
    EXPECT_EQ(DataOf(Item(0)), "") << "a new header item starts the payload anew";
}

// --- folder listings ---

struct Entry {
    // What the listing tests compare for an item: its path and the disk it is on.
    std::string path;
    int diskId;
};

bool operator==(const Entry& a, const Entry& b) {
    return a.path == b.path && a.diskId == b.diskId;
}
// GoogleTest finds this by its name and argument type and prints a mismatch as "/a@9" instead of
// raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.path << "@" << e.diskId; }

class Listing : public Collection {
protected:
    Listing() : Collection(1) {}

    // The default disk is 9, not 0, so that an entry which inherits the header's disk can be told
    // from a folder, which is put on disk 0.
    static std::string Header(int diskId = 9) {
        return Response(1, "<Status>0</Status><LastUpdate>lu</LastUpdate><DiskID>" +
                               std::to_string(diskId) +
                               "</DiskID><PathName>/dir/</PathName><DataType>dt</DataType>");
    }

    // Reads all the items in order, the header's included, so a header left standing beside the
    // entries would show up as one too many.
    std::vector<Entry> Entries() const {
        std::vector<Entry> entries;
        for (int i = 0; i < collection.GetCount(); ++i) {
            entries.push_back({Item(i)->GetPathName(), Item(i)->GetDiskID()});
        }
        return entries;
    }
};

// The first entry takes over the header's item: three entries give three items, not four, and
// /dir/ is no longer among them.
TEST_F(Listing, OneItemPerEntryFoldersOnDiskZero) {
    ASSERT_TRUE(First(FirstPart(Header(), "<Folder><FolderName>/dir/a/</FolderName>"
                                          "<File>/dir/b.txt</File>"
                                          "<FolderName>/dir/c/</FolderName></Folder>")));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/dir/a/", 0}, {"/dir/b.txt", 9}, {"/dir/c/", 0}}));
    // Starts at 1 because item 0 is the header's own; the later items show that the fields were
    // copied from it.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Item(i)->GetLastUpdate(), "lu") << "entries carry the header's other fields";
        EXPECT_EQ(Item(i)->GetDataType(), "dt");
        EXPECT_EQ(Item(i)->GetStatus(), 0);
    }
    EXPECT_EQ(DataOf(Item(0)), "") << "the listing is not data";
}

// An entry's LastUpdate attribute is its own last update, the first entry's included; the text
// stays the path, and an entry without one keeps the header's.
TEST_F(Listing, EntryLastUpdateAttributeIsTheEntrysOwn) {
    // The three entries cover an attribute on the item taken over from the header, none at all,
    // and one that follows another attribute and holds an entity, which is decoded to "t&3".
    ASSERT_TRUE(First(FirstPart(Header(), "<Folder><FolderName LastUpdate='t1'>/dir/a/</FolderName>"
                                          "<FileName>/dir/b.txt</FileName>"
                                          "<FileName Other='x' LastUpdate='t&amp;3'>/dir/c</FileName>"
                                          "</Folder>")));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/dir/a/", 0}, {"/dir/b.txt", 9}, {"/dir/c", 9}}));
    EXPECT_EQ(Item(0)->GetLastUpdate(), "t1");
    EXPECT_EQ(Item(1)->GetLastUpdate(), "lu");
    EXPECT_EQ(Item(2)->GetLastUpdate(), "t&3");
}

// A name in other case, or with a letter more, still makes an entry, but not a folder: both keep
// the header's disk 9 instead of moving to 0.
TEST_F(Listing, FolderNameIsMatchedExactly) {
    ASSERT_TRUE(First(FirstPart(Header(), "<Folder><foldername>x</foldername>"
                                          "<FolderNames>y</FolderNames></Folder>")));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"x", 9}, {"y", 9}}));
}

// Line breaks and indents between the elements add no items. The text inside an element is
// trimmed, giving "/g", while a comment's text keeps its spaces.
TEST_F(Listing, WhitespaceIsNoEntryButACommentIs) {
    ASSERT_TRUE(First(FirstPart(Header(), "<Folder>\n  <File>/f</File>\n  <!-- note -->\n"
                                          "  <File>\n   /g  \n</File>\n</Folder>")));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/f", 9}, {" note ", 9}, {"/g", 9}}));
}

// With no entry to take over the header's item, it keeps its path, so a caller sees one item for
// an empty folder, not none.
TEST_F(Listing, EmptyFolderKeepsTheHeaderAlone) {
    ASSERT_TRUE(First(FirstPart(Header(), "<Folder/>")));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/dir/", 9}}));
}

// The cut falls inside a closing tag, "</Fi" and "le>", so neither part can be read alone and the
// entries appear after the joining. Disk 4 shows that the file takes its disk from this header.
TEST_F(Listing, ListingCompletedByALaterPart) {
    ASSERT_TRUE(First(FirstPart(Header(4), "<Folder><File>/a</Fi"), 0));
    EXPECT_EQ(collection.GetCount(), 1);
    ASSERT_TRUE(Append("le><FolderName>/b/</FolderName></Folder>", 1));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/a", 4}, {"/b/", 0}}));
}

// Covers a root that isn't closed, a root of another name and text that isn't XML. In the first
// two an entry could be read before the fault is met, and still none may be left behind.
TEST_F(Listing, UnreadableListingLeavesTheHeaderAsItWas) {
    const char* listings[] = {"<Folder><File>/a</File>", "<Files><File>/a</File></Files>",
                              "not xml"};
    for (const char* listing : listings) {
        SCOPED_TRACE(listing);
        CYmStorageDataCollection fresh;
        fresh.SetType(1);
        const std::string part = FirstPart(Header(), listing);
        // Passing 0 keeps the parse from finishing the payload, so that FinishPayload can be
        // called directly and its own result seen.
        EXPECT_TRUE(fresh.ParseFirstPart(Shared(part), static_cast<int>(part.size()), 0));
        EXPECT_FALSE(fresh.FinishPayload());
        ASSERT_EQ(fresh.GetCount(), 1);
        EXPECT_EQ(fresh.GetItem(0)->GetPathName(), "/dir/");
    }
}

// Enough entries to fill several of the blocks entries are made in, the listing in many parts:
// every entry in order, each item still where it was when the next was made.
TEST_F(Listing, LargeListingInManyParts) {
    std::string listing = "<Folder>";
    std::vector<Entry> expected;
    // Numbers divisible by seven are folders, so both kinds alternate throughout and the expected
    // disk switches between 0 and 9.
    for (int i = 0; i < 3000; ++i) {
        const bool folder = i % 7 == 0;
        const std::string path = "/dir/entry-with-a-long-name-" + std::to_string(i);
        listing += folder ? "<FolderName>" + path + "</FolderName>" : "<File>" + path + "</File>";
        expected.push_back({path, folder ? 0 : 9});
    }
    listing += "</Folder>";
    // The first 100 characters end inside the closing tag of entry 1, and the cuts at every 1000
    // after that pay no heed to tags either, so the listing can be read just as a whole.
    ASSERT_TRUE(First(FirstPart(Header(), listing.substr(0, 100)), 0));
    for (std::size_t at = 100; at < listing.size(); at += 1000) {
        ASSERT_TRUE(Append(listing.substr(at, 1000), at + 1000 >= listing.size() ? 1 : 0));
    }
    EXPECT_EQ(Entries(), expected);
    // Entry 2999 leaves a remainder of 3 by seven, so it is a file, made last. It carries the
    // header's fields but no payload: null, with the length set to 0.
    const IYmStorageData* last = Item(2999);
    EXPECT_EQ(last->GetLastUpdate(), "lu");
    EXPECT_EQ(last->GetDataType(), "dt");
    int length = -1;
    EXPECT_EQ(last->GetData(&length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Item(0)->GetLastUpdate(), "lu");
}

TEST_F(Listing, ListingTextEndsAtItsFirstNul) {
    // The length of 37 counts 32 characters of XML, the NUL and "junk". The listing is read up to
    // the NUL, since the four characters behind it would make the document unreadable.
    ASSERT_TRUE(First(FirstPart(Header(), std::string("<Folder><File>/a</File></Folder>\0junk", 37))));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"/a", 9}}));
}

}  // namespace
