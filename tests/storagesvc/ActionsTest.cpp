// The seven actions on the tree, and what their replies say.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "StoreFixture.h"

namespace storagetest {
namespace {

using storagesvc::Status;

// Gives a status as the int that Reply::status() is compared with, since a scoped enum does not
// convert by itself.
int S(Status status) { return static_cast<int>(status); }

// Sizes the string from the file first and reads in binary mode, so that line ends are not
// translated on platforms that would do so.
std::string ReadDiskFile(const fs::path& path) {
    std::string content(static_cast<std::size_t>(fs::file_size(path)), '\0');
    std::ifstream(path, std::ios::binary)
        .read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

// Checks the shape alone: digits in the right places and a closing Z, not whether the month or
// hour exists.
const std::regex kUtc("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");

TEST_P(StoreTest, FilesRoundTripByteForByte) {
    const struct {
        const char* path;
        std::size_t size;
    } cases[] = {{"/empty.bin", 0}, {"/one.bin", 1}, {"/big.bin", 3 * 1024 * 1024 + 17}};
    // A new seed for each case gives each file its own bytes.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string content = RandomBytes(c.size, seed++);
        const Reply put = Put(c.path, content);
        EXPECT_EQ(put.status(), 0);
        EXPECT_EQ(put.Field("Act"), "03");
        EXPECT_EQ(put.Field("PathName"), c.path);
        EXPECT_TRUE(std::regex_match(put.Field("LastUpdate"), kUtc)) << put.document;
        EXPECT_EQ(put.Field("Size"), std::to_string(c.size));
        EXPECT_EQ(put.payload, "");

        const Reply get = Get(c.path);
        EXPECT_EQ(get.status(), 0);
        EXPECT_EQ(get.Field("Act"), "02");
        EXPECT_EQ(get.Field("DiskID"), "1");
        EXPECT_EQ(get.Field("PathName"), c.path);
        EXPECT_EQ(get.Field("DataType"), "text/xml");
        EXPECT_EQ(get.Field("LastUpdate"), put.Field("LastUpdate"));
        EXPECT_EQ(get.Field("Size"), std::to_string(c.size));
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than megabytes
        // of random bytes.
        EXPECT_TRUE(get.payload == content) << "sizes " << get.payload.size() << " " << c.size;
        // Skips the leading "/" of the path, because joining a rooted path would drop the folders
        // of Disk().
        if (local()) { EXPECT_TRUE(ReadDiskFile(Disk() / (c.path + 1)) == content); }
    }
}

TEST_P(StoreTest, GetFileStreamsInChunks) {
    storagesvc::Settings settings;
    settings.chunkBytes = 4096;
    Restart(settings);
    const std::string content = RandomBytes(100000, 7);
    ASSERT_EQ(Put("/f", content).status(), 0);
    const Reply get = Get("/f");
    EXPECT_TRUE(get.payload == content);
    // One write for the document, then the content in chunks rounded up: 104095 / 4096 is 25, so
    // 26 writes in all.
    EXPECT_EQ(get.writes, 1 + (100000 + 4095) / 4096);
    // Bounds the largest single write to about a chunk plus the document, far below the 100000
    // bytes that a reply built whole in memory would send at once.
    EXPECT_LE(lastLargestWrite_.load(), 4096u + get.document.size() + 4);
}

TEST_P(StoreTest, SinkThatGivesUpStopsTheFile) {
    storagesvc::Settings settings;
    settings.chunkBytes = 1024;
    Restart(settings);
    ASSERT_EQ(Put("/f", RandomBytes(100 * 1024, 3)).status(), 0);
    const std::string request =
        Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f")));
    // The document is the first write, so stopping after 1 leaves no content and stopping after 3
    // leaves two chunks, 2048 bytes.
    for (int stopAfter : {1, 3}) {
        const Reply reply = Send(request, "u1", stopAfter);
        EXPECT_EQ(reply.writes, stopAfter);
        EXPECT_EQ(reply.payload.size(), static_cast<std::size_t>(stopAfter - 1) * 1024);
    }
    EXPECT_EQ(Get("/f").payload.size(), 100u * 1024);  // the store is as it was
}

// A receiver that fails by throwing: the reply ends where it failed, with no second document
// after the bytes that went out, and the service stays usable.
// A sink that lends its memory gets the file read straight into it, in rooms of whatever size
// it gives; one that gives up after some fills stops the file there.
TEST_P(StoreTest, SinkThatLendsItsMemoryGetsTheFileReadIntoIt) {
    // Lends the same buffer for each fill, so Filled must copy the bytes out before Room is asked
    // again.
    struct LendingSink final : Sink {
        unsigned char* Room(std::size_t& size) override {
            size = roomBytes;
            return room;
        }
        // The fill that reaches stopAfter is still kept before the answer turns false: with rooms
        // of 1000 and a limit of 3, 3000 bytes arrive.
        bool Filled(std::size_t length) override {
            ++fills;
            received.append(reinterpret_cast<const char*>(room), length);
            return fills < stopAfter;
        }
        unsigned char room[4096];
        // Must not exceed the 4096 bytes of room, since Room passes this size on unchecked.
        std::size_t roomBytes = sizeof room;
        int fills = 0;
    };
    storagesvc::Settings settings;
    settings.chunkBytes = 4096;
    Restart(settings);
    const std::string content = RandomBytes(100000, 9);
    ASSERT_EQ(Put("/f", content).status(), 0);
    const std::string request =
        Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f")));
    // The largest int stands for a sink that does not give up. The rooms of 1000 bytes are smaller
    // than the 4096-byte chunk, so a fill has to follow the room's size and not the chunk's.
    const struct {
        std::size_t roomBytes;
        int stopAfter;
        std::size_t payload;
    } cases[] = {{4096, std::numeric_limits<int>::max(), content.size()},
                 {1000, std::numeric_limits<int>::max(), content.size()},
                 {1000, 3, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomBytes);
        LendingSink sink;
        sink.roomBytes = c.roomBytes;
        sink.stopAfter = c.stopAfter;
        service_->Handle("u1", reinterpret_cast<const unsigned char*>(request.data()),
                         request.size(), sink);
        const Reply reply = Split(sink);
        // Holds for the sink that gives up as well: the document has gone out before the content,
        // so stopping later can't change its status.
        EXPECT_EQ(reply.status(), 0);
        EXPECT_EQ(sink.writes, 1);  // the document alone
        EXPECT_TRUE(reply.payload == content.substr(0, c.payload)) << reply.payload.size();
    }
}

TEST_P(StoreTest, SinkWithRoomForTheRestGetsALargeFileReadIntoItAtOnce) {
    // Room for the whole file in one block, which the local store fills on several threads.
    struct BlockSink final : Sink {
        // Offers all that is left of the block, which lets the service place the rest of the file
        // with a single fill.
        unsigned char* RoomForRest(std::size_t& size) override {
            size = block.size() - used;
            return block.data() + used;
        }
        // The fallback for a service that fills piece by piece: it offers at most 4096 bytes, and
        // null once the block is full.
        unsigned char* Room(std::size_t& size) override {
            size = std::min<std::size_t>(4096, block.size() - used);
            return size == 0 ? nullptr : block.data() + used;
        }
        bool Filled(std::size_t length) override {
            ++fills;
            // The new bytes start at used, so they are copied before used moves past them.
            received.append(reinterpret_cast<const char*>(block.data() + used), length);
            used += length;
            return true;
        }
        std::vector<unsigned char> block;
        std::size_t used = 0;
        int fills = 0;
    };
    // Sixteen MiB and an odd tail, 16789561 bytes, so the size is no multiple of a round block and
    // a lost tail would show.
    const std::string content = RandomBytes((std::size_t{16} << 20) + 12345, 10);
    ASSERT_EQ(Put("/f", content).status(), 0);
    const std::string request =
        Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f")));
    BlockSink sink;
    // Exactly the size of the content, so there is no spare room to hide a fill that is too long.
    sink.block.resize(content.size());
    service_->Handle("u1", reinterpret_cast<const unsigned char*>(request.data()), request.size(),
                     sink);
    const Reply reply = Split(sink);
    EXPECT_EQ(reply.status(), 0);
    EXPECT_TRUE(reply.payload == content) << reply.payload.size();
    // The single fill is required of the local store; for another backend the test asks for the
    // right bytes and leaves the number of fills open.
    if (local()) {
        EXPECT_EQ(sink.fills, 1);
    }
}

TEST_P(StoreTest, SinkThatThrowsEndsTheReplyWhereItFailed) {
    struct ThrowingSink final : Sink {
        bool Write(const unsigned char* bytes, std::size_t length) override {
            // writes counts the writes that went through, so the one now starting is writes + 1.
            // Throwing before Sink::Write leaves the failed one uncounted.
            if (writes + 1 == throwAt) {
                throwAt = 0;  // once: a later write would go through
                throw std::runtime_error("receiver gone");
            }
            return Sink::Write(bytes, length);
        }
        int throwAt = 0;
    };
    storagesvc::Settings settings;
    settings.chunkBytes = 1024;
    Restart(settings);
    ASSERT_EQ(Put("/f", RandomBytes(10 * 1024, 4)).status(), 0);
    const std::string request =
        Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f")));
    for (int throwAt : {1, 2, 5}) {
        SCOPED_TRACE(throwAt);
        ThrowingSink sink;
        sink.throwAt = throwAt;
        // The call is not wrapped in a try block: an exception let out of Handle would fail the
        // test.
        service_->Handle("u1", reinterpret_cast<const unsigned char*>(request.data()),
                         request.size(), sink);
        const Reply reply = Split(sink);
        // The sink throws once and would accept a later write, so an exact count shows that
        // nothing was sent after the failure.
        EXPECT_EQ(sink.writes, throwAt - 1);
        // With throwAt 1 even the document did not arrive, so there is no status to read. With 5,
        // the document and three chunks did, which is 3072 bytes.
        if (throwAt > 1) {
            EXPECT_EQ(reply.status(), 0);
            EXPECT_EQ(reply.payload.size(), static_cast<std::size_t>(throwAt - 2) * 1024);
        }
    }
    EXPECT_EQ(Get("/f").payload.size(), 10u * 1024);
}

// Each entry carries its modification time, in the form a get's LastUpdate has.
TEST_P(StoreTest, ListingGivesEachEntrysLastUpdate) {
    ASSERT_EQ(Folder("06", "/", "docs").status(), 0);
    const Reply put = Put("/docs/a.txt", "a");
    ASSERT_EQ(put.status(), 0);
    const Reply listing = List("/docs");
    ASSERT_EQ(listing.entryTimes.size(), 1u);
    // The listing and the put must agree to the second on the same file, so a client can compare
    // the two as text.
    EXPECT_EQ(listing.entryTimes[0], put.Field("LastUpdate"));
    const Reply top = List("/");
    // The root holds just the folder docs, so this entry shows that folders carry a time too; its
    // form is checked, not its value.
    ASSERT_EQ(top.entryTimes.size(), 1u);
    EXPECT_TRUE(std::regex_match(top.entryTimes[0],
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << top.entryTimes[0];
}

// A store keeps the time its request gives, when it is a real one, so that a client can tell
// its own copy again; otherwise the time of the store. Listings give each file's size.
TEST_P(StoreTest, StoreKeepsTheTimeItIsGivenAndListingsGiveSizes) {
    struct Row {
        const char* given;
        const char* kept;  // nullptr: the clock's
    };
    // The kept times include the first second of 1970 and a real leap day. The others each break
    // one thing, such as a 29 February in a common year, hour 24, a missing Z, a sign in place of
    // a digit or a year of five digits.
    const Row rows[] = {
        {"2001-02-03T04:05:06Z", "2001-02-03T04:05:06Z"},
        {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"2399-12-31T23:59:59Z", "2399-12-31T23:59:59Z"},
        {"", nullptr},
        {"2023-02-29T00:00:00Z", nullptr},
        {"1969-12-31T23:59:59Z", nullptr},
        {"2001-02-03T24:00:00Z", nullptr},
        {"2001-02-03 04:05:06Z", nullptr},
        {"2001-02-03T04:05:06", nullptr},
        {"+001-02-03T04:05:06Z", nullptr},
        {"10000-01-01T00:00:00Z", nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        const std::string name = "/f" + std::to_string(n++);
        // n has already moved on, so file /f0 gets 1 byte and /f11 gets 12. The sizes all differ,
        // which ties each listed size to its file.
        const std::string content(static_cast<std::size_t>(n), 'x');
        const Reply put = Send(PutRequest(name, content, 0, "u1", row.given));
        ASSERT_EQ(put.status(), 0);
        if (row.kept) {
            EXPECT_EQ(put.Field("LastUpdate"), row.kept);
        } else {
            // Times in this form sort as text. Each refused value sorts below "2026", so one that
            // was kept by mistake fails here; the test relies on a clock set to 2026 or later.
            EXPECT_GE(put.Field("LastUpdate"), std::string("2026"));
        }
    }
    const Reply folder = List("/");
    ASSERT_EQ(folder.entryTimes.size(), std::size(rows));
    ASSERT_EQ(folder.entrySizes.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].given);
        // The entries come in the byte order of their names: f0, f1, f10, f11, f2, ...
        const std::string name = "/f" + std::to_string(i);
        // The closing "<" is part of the search, so that /f1 does not match /f10 or /f11.
        const std::size_t at = folder.payload.find(">" + name + "<");
        ASSERT_NE(at, std::string::npos);
        std::size_t index = 0;
        // Counts the FileName tags that open before the name, its own included, so index starts
        // from 1. For /f2 the tags of f0, f1, f10, f11 and f2 give 5, and entry 4 must have size
        // 3.
        for (std::size_t p = folder.payload.find("<FileName"); p < at;
             p = folder.payload.find("<FileName", p + 1)) {
            ++index;
        }
        ASSERT_GE(index, 1u);
        EXPECT_EQ(folder.entrySizes[index - 1], std::to_string(i + 1));
        // Rows that took the clock's time were checked at the put and have no fixed value to
        // compare here.
        if (rows[i].kept) {
            EXPECT_EQ(folder.entryTimes[index - 1], rows[i].kept);
        }
    }
}

TEST_P(StoreTest, ListingShowsFoldersThenFilesByPath) {
    ASSERT_EQ(Folder("06", "/", "docs").status(), 0);
    // The folder sub is made before empty, and b.txt is stored before the name starting with a, so
    // a listing in order of creation would not pass.
    ASSERT_EQ(Folder("06", "/docs", "sub").status(), 0);
    ASSERT_EQ(Folder("06", "/docs", "empty").status(), 0);
    ASSERT_EQ(Put("/docs/b.txt", "b").status(), 0);
    // The path goes into the request as XML text, so the ampersand is written as an entity here
    // and must come back as one in the listing.
    ASSERT_EQ(Put("/docs/a &amp; b.txt", "a").status(), 0);
    ASSERT_EQ(Put("/top.txt", "t").status(), 0);

    const Reply docs = List("/docs/");
    EXPECT_EQ(docs.status(), 0);
    EXPECT_EQ(docs.Field("Act"), "01");
    // The reply repeats the folder as the request wrote it, with its trailing slash, while the
    // entries are built without a double slash.
    EXPECT_EQ(docs.Field("PathName"), "/docs/");
    EXPECT_EQ(docs.payload,
              Listing("<FolderName>/docs/empty</FolderName><FolderName>/docs/sub</FolderName>"
                      "<FileName>/docs/a &amp; b.txt</FileName><FileName>/docs/b.txt</FileName>"));
    EXPECT_EQ(List("/").payload,
              Listing("<FolderName>/docs</FolderName><FileName>/top.txt</FileName>"));
    // An empty folder name means the root.
    EXPECT_EQ(List("").payload, List("/").payload);
    EXPECT_EQ(List("/docs/empty").payload, Listing(""));
}

TEST_P(StoreTest, ListingRefusesWhatIsNoFolder) {
    ASSERT_EQ(Put("/file", "x").status(), 0);
    const Reply missing = List("/none");
    EXPECT_EQ(missing.status(), S(Status::notFound));
    EXPECT_EQ(missing.payload, "");
    // A file is told apart from a missing path, so a client can see which mistake it made.
    EXPECT_EQ(List("/file").status(), S(Status::wrongKind));
}

TEST_P(StoreTest, PutOptions) {
    // Cases with existing set start from a file holding "old", so contentAfter shows whether a
    // refused put left it untouched.
    const struct {
        const char* name;
        bool existing;
        std::string option;
        Status status;
        const char* contentAfter;
    } cases[] = {
        {"replace creates", false, "0", Status::ok, "new"},
        {"replace replaces", true, "0", Status::ok, "new"},
        {"create-only creates", false, "1", Status::ok, "new"},
        {"create-only keeps", true, "1", Status::alreadyExists, "old"},
        {"unknown option", true, "2", Status::badRequest, "old"},
        {"negative option", true, "-1", Status::badRequest, "old"},
        {"not a number", true, "x", Status::badRequest, "old"},
        {"no option is replace", true, "", Status::ok, "new"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a path of its own, so no case sees the file of an earlier one.
        const std::string path = "/f" + std::to_string(n++);
        if (c.existing) { ASSERT_EQ(Put(path, "old").status(), 0); }
        // An empty option leaves the element out altogether, which is not the same request as an
        // empty element.
        const std::string option = c.option.empty() ? "" : Element("Option", c.option);
        const Reply put = Send(Frame(
            Document("03", Element("DiskID", "1") + option + Element("PathName", path)), "new"));
        EXPECT_EQ(put.status(), S(c.status));
        EXPECT_EQ(Get(path).payload, c.contentAfter);
    }
}

TEST_P(StoreTest, PutNeedsItsFolderAndRefusesAFolder) {
    // A put does not create the missing folders above its file.
    EXPECT_EQ(Put("/nowhere/f", "x").status(), S(Status::notFound));
    ASSERT_EQ(Folder("06", "/", "d").status(), 0);
    EXPECT_EQ(Put("/d", "x").status(), S(Status::wrongKind));
    EXPECT_EQ(Get("/d").status(), S(Status::wrongKind));
    EXPECT_EQ(Get("/nothing").status(), S(Status::notFound));
    EXPECT_EQ(Get("/nothing").payload, "");
    // A refused get carries no size or time at all; Field gives this marker for an element that is
    // not in the document.
    EXPECT_EQ(Get("/nothing").Field("Size"), "<absent>");
    EXPECT_EQ(Get("/nothing").Field("LastUpdate"), "<absent>");
}

TEST_P(StoreTest, RenameInPlaceAndAcrossFolders) {
    ASSERT_EQ(Folder("06", "/", "a").status(), 0);
    ASSERT_EQ(Folder("06", "/", "b").status(), 0);
    ASSERT_EQ(Put("/a/x.txt", "x").status(), 0);
    ASSERT_EQ(Put("/a/taken.txt", "t").status(), 0);

    // A target without a leading "/" is a new name within the file's own folder; with one, as in
    // the move to /b/z.txt below, it is a full path.
    const Reply inPlace = Rename("/a/x.txt", "y.txt");
    EXPECT_EQ(inPlace.status(), 0);
    EXPECT_EQ(inPlace.Field("Act"), "05");
    EXPECT_EQ(inPlace.Field("PathName"), "/a/x.txt");
    EXPECT_TRUE(std::regex_match(inPlace.Field("LastUpdate"), kUtc));
    EXPECT_EQ(Get("/a/x.txt").status(), S(Status::notFound));
    EXPECT_EQ(Get("/a/y.txt").payload, "x");

    EXPECT_EQ(Rename("/a/y.txt", "/b/z.txt").status(), 0);
    EXPECT_EQ(Get("/b/z.txt").payload, "x");

    // The cases share one tree and count on each refusal changing nothing, since /b/z.txt is the
    // source of several. An existing target is never replaced, be it a file or a folder, and
    // folders can't be renamed.
    const struct {
        const char* from;
        const char* to;
        Status status;
    } refused[] = {
        {"/b/z.txt", "/a/taken.txt", Status::alreadyExists},
        {"/b/z.txt", "/a", Status::alreadyExists},
        {"/a/none.txt", "n.txt", Status::notFound},
        {"/b/z.txt", "/none/z.txt", Status::notFound},
        {"/a", "/c", Status::wrongKind},
        {"/b/z.txt", "", Status::badRequest},
        {"/none/z.txt", "/", Status::badRequest},  // the request's shape before the disk
        {"", "/a/x.txt", Status::badRequest},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(Rename(c.from, c.to).status(), S(c.status));
    }
    // Neither the file that was in the way nor the one that failed to move has changed.
    EXPECT_EQ(Get("/a/taken.txt").payload, "t");
    EXPECT_EQ(Get("/b/z.txt").payload, "x");
}

TEST_P(StoreTest, DeleteFile) {
    ASSERT_EQ(Put("/f", "x").status(), 0);
    ASSERT_EQ(Folder("06", "/", "d").status(), 0);
    const Reply deleted = Delete("/f");
    EXPECT_EQ(deleted.status(), 0);
    EXPECT_EQ(deleted.Field("Act"), "04");
    EXPECT_EQ(Get("/f").status(), S(Status::notFound));
    // Deleting the same file again is reported as not found rather than passed over as done.
    EXPECT_EQ(Delete("/f").status(), S(Status::notFound));
    EXPECT_EQ(Delete("/d").status(), S(Status::wrongKind));
    // The refused delete left the folder in place.
    EXPECT_EQ(List("/d").status(), 0);
}

TEST_P(StoreTest, MakeAndRemoveFolders) {
    const Reply made = Folder("06", "/", "d");
    EXPECT_EQ(made.status(), 0);
    EXPECT_EQ(made.Field("Act"), "06");
    // The reply names the parent folder given in FolderName, not the folder that was made.
    EXPECT_EQ(made.Field("PathName"), "/");
    EXPECT_EQ(List("/d").status(), 0);
    ASSERT_EQ(Put("/d/f", "x").status(), 0);

    // The order matters: /d/e is made by one case and removed by the last, and /d can't be removed
    // while it holds the file f.
    const struct {
        const char* act;
        const char* folder;
        const char* sub;
        Status status;
    } cases[] = {
        {"06", "/", "d", Status::alreadyExists},
        {"06", "/", "d/f", Status::alreadyExists},
        {"06", "/none", "e", Status::notFound},
        {"06", "/", "none/e", Status::notFound},
        {"06", "/", "", Status::badRequest},
        {"06", "/d", "/e", Status::ok},  // a leading "/" still means below FolderName
        {"07", "/", "d", Status::notEmpty},
        {"07", "/d", "f", Status::wrongKind},
        {"07", "/", "none", Status::notFound},
        {"07", "/", "", Status::badRequest},
        {"07", "/d", "e", Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.act) + " " + c.folder + " " + c.sub);
        EXPECT_EQ(Folder(c.act, c.folder, c.sub).status(), S(c.status));
    }
    EXPECT_EQ(List("/d/e").status(), S(Status::notFound));
    // With e already gone, f is the last entry, so removing it is what lets the folder d go.
    ASSERT_EQ(Delete("/d/f").status(), 0);
    EXPECT_EQ(Folder("07", "/", "d").status(), 0);
    EXPECT_EQ(List("/d").status(), S(Status::notFound));
    EXPECT_EQ(List("/").payload, Listing(""));
    if (local()) { EXPECT_FALSE(fs::exists(Disk() / "d")); }
}

// Spaces inside and before a name are part of it, as the client wrote it: the document's
// parser must not trim them on either platform.
TEST_P(StoreTest, NamesKeepTheirSpaces) {
    ASSERT_EQ(Put("/ lead.txt", "lead").status(), 0);
    ASSERT_EQ(Put("/lead.txt", "plain").status(), 0);
    ASSERT_EQ(Put("/a  b.txt", "ab").status(), 0);
    EXPECT_EQ(Get("/ lead.txt").payload, "lead");
    EXPECT_EQ(Get("/lead.txt").payload, "plain");
    // A space sorts before the letters, so the name with the leading space comes first, and its
    // spaces return unchanged.
    EXPECT_EQ(List("/").payload,
              Listing("<FileName>/ lead.txt</FileName><FileName>/a  b.txt</FileName>"
                      "<FileName>/lead.txt</FileName>"));
}

// The forms XML allows for one text are one name, whichever parser the platform has.
TEST_P(StoreTest, EveryFormOfAFieldNamesTheSameFile) {
    // Each field is written as raw XML, and name is the plain text it must come to: comments and
    // processing instructions vanish, references become characters and the attribute is ignored.
    const struct {
        const char* field;
        const char* name;
    } cases[] = {
        {"<PathName><![CDATA[/cdata.txt]]></PathName>", "cdata.txt"},
        {"<PathName>/com<!-- a note -->ment.txt</PathName>", "comment.txt"},
        {"<PathName>/&#x72;ef&#101;rence.txt</PathName>", "reference.txt"},
        {"<PathName>/x&amp;y&apos;s.txt</PathName>", "x&y's.txt"},
        {"<PathName kind='file'>/attribute.txt</PathName>", "attribute.txt"},
        {"<PathName>/pi<?note here?>.txt</PathName>", "pi.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The content stored is the expected name itself, so the get below shows that the file
        // reached is the one meant.
        const Reply put = Send(Frame(Document("03", Element("DiskID", "1") + c.field), c.name));
        EXPECT_EQ(put.status(), 0) << put.document;
        if (local()) { EXPECT_TRUE(fs::is_regular_file(Disk() / c.name)); }
        // Only the ampersand needs escaping here; an apostrophe may stand as it is in element
        // text.
        const std::string escaped =
            std::regex_replace(std::string(c.name), std::regex("&"), "&amp;");
        EXPECT_EQ(Get("/" + escaped).payload, c.name);
    }
}

TEST_P(StoreTest, DisksUsersAndApplicationsAreSeparateTrees) {
    ASSERT_EQ(Put("/f", "disk 1").status(), 0);
    // The same path on another disk is not found, and the reply carries the disk that was asked
    // for.
    const Reply other =
        Send(Frame(Document("02", Element("DiskID", "2") + Element("PathName", "/f"))));
    EXPECT_EQ(other.status(), S(Status::notFound));
    EXPECT_EQ(other.Field("DiskID"), "2");
    const Reply otherApp = Send(Frame(
        Document("02", Element("DiskID", "1") + Element("PathName", "/f"), "UTF-8", "u1", "app2")));
    EXPECT_EQ(otherApp.status(), S(Status::notFound));
    // The user is changed both in the document and in the caller's identity passed to Send, so
    // that the two agree.
    const Reply otherUser = Send(
        Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f"), "UTF-8", "u2")),
        "u2");
    EXPECT_EQ(otherUser.status(), S(Status::notFound));
    // The disk id is a number: "01" and "1" are the same disk.
    const Reply padded =
        Send(Frame(Document("02", Element("DiskID", "01") + Element("PathName", "/f"))));
    EXPECT_EQ(padded.payload, "disk 1");
    // The reply gives the number in its plain form, not the padded text of the request.
    EXPECT_EQ(padded.Field("DiskID"), "1");
}

}  // namespace
}  // namespace storagetest
