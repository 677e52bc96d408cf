// Requests in gb2312, big5 and UTF-8: names are read in the declared encoding, stored as
// UTF-8 (Linux) or ANSI code page (Windows) names, and written back in the request's encoding.
// On Windows the cases that put double-byte names on disk run in the programs started under
// code pages 936 (*DoubleByte*) and 950 (*Big5*).
#include <fstream>

#include "DoubleByte.h"
#include "StoreFixture.h"
#include "TestPlatform.h"

namespace storagetest {
namespace {

using storagesvc::Status;

const std::string kZhongWenGb = "\xD6\xD0\xCE\xC4";    // 中文 in GB2312
const std::string kZhongWenBig5 = "\xA4\xA4\xA4\xE5";  // 中文 in Big5
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kXuBig5 = "\xB3\x5C";  // 許: its second byte is a backslash
const std::string kXuUtf8 = "\xE8\xA8\xB1";
const std::string kThaiKoUtf8 = "\xE0\xB8\x81";  // ก: in neither GBK nor Big5
const std::string kJianUtf8 = "\xE7\xAE\x80";    // 简: in GBK, not in Big5
const std::string kEAcuteUtf8 = "\xC3\xA9";      // é: in GBK and code page 1252, not in Big5

// Skips (or, in a program started for its code page, fails) where the disk can't hold a name.
#define REQUIRE_DISK_NAME(utf8)                                                          \
    if (!DiskCanName(utf8)) {                                                            \
        if (testsupport::DoubleByteRequired()) FAIL() << "the disk can't hold the name"; \
        GTEST_SKIP() << "the disk can't hold the name here";                             \
    }

class EncodingTest : public StoreTest {
protected:
    Reply PutIn(const std::string& encoding, const std::string& path, const std::string& content) {
        return Send(Frame(
            Document("03",
                     Element("DiskID", "1") + Element("Option", "0") + Element("PathName", path),
                     encoding),
            content));
    }
    Reply GetIn(const std::string& encoding, const std::string& path) {
        return Send(
            Frame(Document("02", Element("DiskID", "1") + Element("PathName", path), encoding)));
    }
    Reply ListIn(const std::string& encoding, const std::string& folder) {
        return Send(Frame(
            Document("01", Element("DiskID", "1") + Element("FolderName", folder), encoding)));
    }
};

TEST_P(EncodingTest, DoubleByteAndBig5NamesRoundTripInEveryEncoding) {
    REQUIRE_DISK_NAME(kZhongWenUtf8);
    const struct {
        const char* encoding;
        std::string name;
    } encodings[] = {{"gb2312", kZhongWenGb}, {"big5", kZhongWenBig5}, {"UTF-8", kZhongWenUtf8}};

    for (const auto& writer : encodings) {
        SCOPED_TRACE(std::string("written in ") + writer.encoding);
        const Reply put = PutIn(writer.encoding, "/" + writer.name + ".txt", writer.encoding);
        ASSERT_EQ(put.status(), 0) << put.document;
        EXPECT_EQ(
            put.document.substr(0, 43 + std::string(writer.encoding).size()),
            std::string("<?xml version='1.0' encoding='") + writer.encoding + "'?><Response>");
        EXPECT_EQ(put.Field("PathName"), "/" + writer.name + ".txt");
        // One file on disk, whose name is the same characters whatever the request spoke.
        if (local()) { EXPECT_TRUE(fs::is_regular_file(Disk() / fs::u8path(kZhongWenUtf8 + ".txt"))); }

        for (const auto& reader : encodings) {
            SCOPED_TRACE(std::string("read in ") + reader.encoding);
            EXPECT_EQ(GetIn(reader.encoding, "/" + reader.name + ".txt").payload, writer.encoding);
            EXPECT_EQ(ListIn(reader.encoding, "/").payload,
                      Listing("<FileName>/" + reader.name + ".txt</FileName>", reader.encoding));
        }
    }
}

TEST_P(EncodingTest, DoubleByteAndBig5FolderNamesInAListing) {
    REQUIRE_DISK_NAME(kZhongWenUtf8);
    ASSERT_EQ(Send(Frame(Document("06",
                                  Element("DiskID", "1") + Element("FolderName", "/") +
                                      Element("SubFolder", kZhongWenGb),
                                  "gb2312")))
                  .status(),
              0);
    ASSERT_EQ(PutIn("gb2312", "/" + kZhongWenGb + "/" + kZhongWenGb, "x").status(), 0);
    const Reply listing = ListIn("big5", "/" + kZhongWenBig5);
    EXPECT_EQ(listing.status(), 0);
    EXPECT_EQ(listing.Field("PathName"), "/" + kZhongWenBig5);
    EXPECT_EQ(listing.payload,
              Listing("<FileName>/" + kZhongWenBig5 + "/" + kZhongWenBig5 + "</FileName>", "big5"));
}

TEST_P(EncodingTest, DoubleByteAndBig5TrailByteThatLooksLikeABackslashIsPartOfTheName) {
    REQUIRE_DISK_NAME(kXuUtf8);
    const Reply put = PutIn("big5", "/" + kXuBig5 + ".txt", "xu");
    ASSERT_EQ(put.status(), 0) << put.document;
    if (local()) { EXPECT_TRUE(fs::is_regular_file(Disk() / fs::u8path(kXuUtf8 + ".txt"))); }
    EXPECT_EQ(ListIn("UTF-8", "/").payload, Listing("<FileName>/" + kXuUtf8 + ".txt</FileName>"));
    EXPECT_EQ(ListIn("big5", "/").payload,
              Listing("<FileName>/" + kXuBig5 + ".txt</FileName>", "big5"));
}

TEST_P(EncodingTest, DoubleByteListingLeavesOutNamesTheEncodingCannotWrite) {
    const struct {
        std::string name;
        std::vector<const char*> cannotWrite;
    } cases[] = {
        {kThaiKoUtf8, {"gb2312", "big5"}},
        {kJianUtf8, {"big5"}},
        {kEAcuteUtf8, {"big5"}},
    };
    ASSERT_EQ(PutIn("UTF-8", "/plain.txt", "p").status(), 0);
    int ran = 0;
    for (const auto& c : cases) {
        if (!DiskCanName(c.name)) continue;
        SCOPED_TRACE(c.name);
        ++ran;
        const std::string file = "/" + c.name + ".txt";
        ASSERT_EQ(PutIn("UTF-8", file, "t").status(), 0);
        for (const char* encoding : c.cannotWrite) {
            SCOPED_TRACE(encoding);
            const Reply listing = ListIn(encoding, "/");
            EXPECT_EQ(listing.status(), static_cast<int>(Status::nameNotWritable));
            EXPECT_EQ(listing.payload, Listing("<FileName>/plain.txt</FileName>", encoding));
        }
        EXPECT_EQ(ListIn("UTF-8", "/").payload,
                  Listing("<FileName>/plain.txt</FileName><FileName>" + file + "</FileName>"));
        ASSERT_EQ(Delete(file).status(), 0);
    }
    if (ran == 0) GTEST_SKIP() << "the disk holds none of the names here";
}

// A file put there by other means, whose name no request could spell: the listing says it
// left something out, and the folder is not empty.
TEST_P(EncodingTest, DoubleByteAndBig5ListingReportsNamesTheServiceCannotExpress) {
    ONLY_ON_LOCAL_DISK();
    const fs::path name = NameTheServiceCannotExpress();
    if (name.empty()) GTEST_SKIP() << "every name on this disk can be expressed";
    ASSERT_EQ(Folder("06", "/", "d").status(), 0);
    ASSERT_EQ(PutIn("UTF-8", "/d/plain.txt", "p").status(), 0);
    { std::ofstream(Disk() / "d" / name, std::ios::binary) << "x"; }
    ASSERT_TRUE(fs::exists(Disk() / "d" / name));
    const Reply listing = ListIn("UTF-8", "/d");
    EXPECT_EQ(listing.status(), static_cast<int>(Status::nameNotWritable));
    EXPECT_EQ(listing.payload, Listing("<FileName>/d/plain.txt</FileName>"));
    ASSERT_EQ(Delete("/d/plain.txt").status(), 0);
    EXPECT_EQ(Folder("07", "/", "d").status(), static_cast<int>(Status::notEmpty));
    EXPECT_TRUE(fs::exists(Disk() / "d" / name));
}

TEST_P(EncodingTest, DoubleByteAndBig5NamesTheDiskCannotHoldAreRefused) {
    std::string name;
    for (const std::string& candidate : {kZhongWenUtf8, kThaiKoUtf8, kEAcuteUtf8}) {
        if (!DiskCanName(candidate)) {
            name = candidate;
            break;
        }
    }
    if (name.empty()) GTEST_SKIP() << "the disk holds every name here";
    const int refused = static_cast<int>(Status::nameNotWritable);
    const Reply put = PutIn("UTF-8", "/" + name, "x");
    EXPECT_EQ(put.status(), refused);
    EXPECT_EQ(put.Field("PathName"), "/" + name);  // the request's encoding can write it
    EXPECT_EQ(GetIn("UTF-8", "/" + name).status(), refused);
    EXPECT_EQ(Send(Frame(Document("06", Element("DiskID", "1") + Element("FolderName", "/") +
                                            Element("SubFolder", name))))
                  .status(),
              refused);
    EXPECT_EQ(ListIn("UTF-8", "/" + name).status(), refused);
    EXPECT_EQ(ListIn("UTF-8", "/").payload, Listing(""));
}

TEST_P(EncodingTest, BytesInvalidInTheDeclaredEncodingAreABadRequest) {
    // A GBK lead byte followed by '<' is no character.
    const Reply reply = PutIn("gb2312", "/a\x81", "x");
    EXPECT_EQ(reply.status(), static_cast<int>(Status::badRequest));
    EXPECT_EQ(PutIn("UTF-8", "/a\xC3", "x").status(), static_cast<int>(Status::badRequest));
    EXPECT_EQ(ListIn("UTF-8", "/").payload, Listing(""));
}

TEST_P(EncodingTest, OtherEncodingsAreRefused) {
    for (const char* encoding : {"iso-8859-1", "gbk", "utf-16", ""}) {
        SCOPED_TRACE(encoding);
        const Reply reply = ListIn(encoding, "/");
        EXPECT_EQ(reply.status(), static_cast<int>(Status::unsupportedEncoding));
        EXPECT_EQ(reply.document.substr(0, 38), "<?xml version='1.0' encoding='UTF-8'?>");
    }
    // A UTF-8 byte order mark agrees with UTF-8 only.
    const std::string mark = "\xEF\xBB\xBF";
    const std::string list = Element("DiskID", "1") + Element("FolderName", "/");
    EXPECT_EQ(Send(Frame(mark + Document("01", list))).status(), 0);
    EXPECT_EQ(Send(Frame(mark + Document("01", list).substr(38))).status(), 0);
    EXPECT_EQ(Send(Frame(mark + Document("01", list, "gb2312"))).status(),
              static_cast<int>(Status::badRequest));
    // No declaration at all is UTF-8, as XML has it.
    const std::string bare =
        "<Request><APPID>app</APPID><UID>u1</UID><Act>01</Act>"
        "<DiskID>1</DiskID><FolderName>/</FolderName></Request>";
    EXPECT_EQ(Send(Frame(bare)).status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, EncodingTest, ::testing::ValuesIn(TestBackends()), BackendName);

}  // namespace
}  // namespace storagetest
