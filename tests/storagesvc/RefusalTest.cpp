// Requests that must be refused: paths and ids that would leave their root, links, the wrong
// user, broken framing or documents, DTDs, sizes above the limits.
#include <fstream>

#include "StoreFixture.h"
#include "TestPlatform.h"

namespace storagetest {
namespace {

using storagesvc::Status;

// Reply statuses are compared as plain numbers, 0 being success. With the enumerator cast here,
// both sides of each EXPECT_EQ are ints.
int S(Status status) { return static_cast<int>(status); }

// Everything below base_ other than the root itself: what a request that escaped would leave.
std::vector<std::string> OutsideRoot(const fs::path& base) {
    // Walks the tree on the real file system, so it sees files and folders that no request could
    // list. An empty result means nothing escaped.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        // The generic form has forward slashes on every platform, so the "root/" comparison below
        // holds on Windows too.
        const std::string relative = fs::relative(entry.path(), base).generic_u8string();
        // The slash belongs to the prefix: "root/app" is skipped, but a sibling such as "rootx"
        // differs in its fifth character and is reported.
        if (relative != "root" && relative.compare(0, 5, "root/") != 0) found.push_back(relative);
    }
    return found;
}

TEST_P(StoreTest, PathsThatLeaveTheirRootAreRefused) {
    // The folder has to exist, so that the cases under /d are refused for their path and not for a
    // missing parent.
    ASSERT_EQ(Folder("06", "/", "d").status(), 0);
    const struct {
        const char* act;
        std::string elements;
    } cases[] = {
        {"03", Element("PathName", "../x")},
        {"03", Element("PathName", "/a/../../b")},
        {"03", Element("PathName", "/d/../../../../x")},
        {"03", Element("PathName", "/./x")},
        {"03", Element("PathName", "/d/.")},
        {"03", Element("PathName", "C:x")},
        {"03", Element("PathName", "C:/x")},
        {"03", Element("PathName", "/d\\..\\..\\x")},
        {"03", Element("PathName", "\\\\server\\share\\x")},
        {"03", Element("PathName", "/d/x\ty")},
        {"03", Element("PathName", "/NUL.txt")},
        {"03", Element("PathName", "/com1")},
        {"03", Element("PathName", "/trailing.")},
        {"03", Element("PathName", "/x:stream")},
        {"03", Element("PathName", "/.~storagesvc-x")},
        {"02", Element("PathName", "/../root/app/u1/1/x")},
        {"04", Element("PathName", "/..")},
        {"05", Element("PathName", "/d/x") + Element("NewName", "../../x")},
        {"05", Element("PathName", "/d/x") + Element("NewName", "/../x")},
        {"05", Element("PathName", "../x") + Element("NewName", "/y")},
        {"01", Element("FolderName", "/..")},
        {"01", Element("FolderName", "../../..")},
        {"06", Element("FolderName", "/") + Element("SubFolder", "../../x")},
        {"06", Element("FolderName", "..") + Element("SubFolder", "x")},
        {"07", Element("FolderName", "/") + Element("SubFolder", "..")},
        {"07", Element("FolderName", "/d") + Element("SubFolder", "../..")},
    };
    // Gives the rename cases a real source. It is read back at the end, to show that no refused
    // request moved or overwrote it.
    ASSERT_EQ(Put("/d/x", "x").status(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.act) + " " + c.elements);
        // Only act 03 carries a payload, told by the second digit of the act. The others go
        // without one, as a stray payload is a fault of its own: a listing with one is answered
        // badRequest, which would hide the path check.
        const Reply reply = Send(Frame(Document(c.act, Element("DiskID", "1") + c.elements),
                                       c.act[1] == '3' ? "x" : ""));
        EXPECT_EQ(reply.status(), S(Status::pathRefused)) << reply.document;
        // The reply to a refused request still names its act, so the document was read before the
        // path was judged.
        EXPECT_EQ(reply.Field("Act"), c.act);
    }
    // The status alone would not show a file or folder created before the refusal.
    EXPECT_EQ(OutsideRoot(base_), std::vector<std::string>());
    EXPECT_EQ(Get("/d/x").payload, "x");
}

TEST_P(StoreTest, IdsThatAreNoPlainNamesAreRefused) {
    // A disk id that is a path, such as "../1", is expected as pathRefused, while one that is
    // merely no usable number gives badRequest. 99999999999 is beyond a 32-bit integer, and -1 is
    // accepted. The last two rows guard against refusing too much.
    const struct {
        const char* what;
        std::string app;
        std::string user;
        std::string disk;
        Status status;
    } cases[] = {
        {"app ..", "..", "u1", "1", Status::pathRefused},
        {"app .", ".", "u1", "1", Status::pathRefused},
        {"app with slash", "a/b", "u1", "1", Status::pathRefused},
        {"app with backslash", "a\\b", "u1", "1", Status::pathRefused},
        {"app drive", "C:", "u1", "1", Status::pathRefused},
        {"app empty", "", "u1", "1", Status::pathRefused},
        {"user ..", "app", "..", "1", Status::pathRefused},
        {"user path", "app", "../u1", "1", Status::pathRefused},
        {"disk ..", "app", "u1", "..", Status::pathRefused},
        {"disk path", "app", "u1", "../1", Status::pathRefused},
        {"disk not a number", "app", "u1", "abc", Status::badRequest},
        {"disk too large", "app", "u1", "99999999999", Status::badRequest},
        {"negative disk is a disk", "app", "u1", "-1", Status::ok},
        {"dotted app is a name", "my.app-1_x", "u1", "1", Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same user goes into the document and to Send, because a mismatch would be answered
        // wrongUser before telling anything about the id. Making a folder is the request used, so
        // an id that got through would leave a trace on the disk.
        const Reply reply =
            Send(Frame(Document("06",
                                Element("DiskID", c.disk) + Element("FolderName", "/") +
                                    Element("SubFolder", "made"),
                                "UTF-8", c.user, c.app)),
                 c.user);
        EXPECT_EQ(reply.status(), S(c.status)) << reply.document;
    }
    // The folders made by the accepted ids lie under the root and are not counted here.
    EXPECT_EQ(OutsideRoot(base_), std::vector<std::string>());
}

TEST_P(StoreTest, LinksAnywhereOnThePathAreNotFollowed) {
    ONLY_ON_LOCAL_DISK();
    // The target lies beside the root, with a file in it, so following a link would visibly
    // succeed: there is something to read, delete or add to.
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside);
    { std::ofstream(outside / "secret") << "secret"; }
    // Stored before the links are planted, since storing a file brings the disk's folder into
    // being. It also serves as the rename source and as the one entry the listing must show.
    ASSERT_EQ(Put("/keep", "k").status(), 0);
    // One link to a folder and one to a file, so that links are met both in the middle of a path
    // and at its end.
    if (!MakeSymlink(outside, Disk() / "out") || !MakeSymlink(outside / "secret", Disk() / "l")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    const struct {
        const char* act;
        std::string elements;
    } cases[] = {
        {"02", Element("PathName", "/out/secret")},
        {"02", Element("PathName", "/l")},
        {"03", Element("PathName", "/out/new")},
        {"03", Element("PathName", "/l")},
        {"04", Element("PathName", "/l")},
        {"04", Element("PathName", "/out/secret")},
        {"05", Element("PathName", "/l") + Element("NewName", "m")},
        {"05", Element("PathName", "/keep") + Element("NewName", "/out/keep")},
        {"01", Element("FolderName", "/out")},
        {"06", Element("FolderName", "/out") + Element("SubFolder", "x")},
        {"07", Element("FolderName", "/") + Element("SubFolder", "out")},
    };
    // The cases share one tree and run in order. A delete or rename that wrongly succeeded on a
    // link would change what the later cases meet, so the first failure is the one to look at.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.act) + " " + c.elements);
        const Reply reply = Send(Frame(Document(c.act, Element("DiskID", "1") + c.elements),
                                       c.act[1] == '3' ? "x" : ""));
        EXPECT_EQ(reply.status(), S(Status::pathRefused)) << reply.document;
        // Even with the right status, the reply must not carry the bytes behind the link.
        EXPECT_EQ(reply.payload, "");
    }
    // A listing does not show links either.
    EXPECT_EQ(List("/").payload, Listing("<FileName>/keep</FileName>"));
    // Compares the whole content of the outside folder: "new", "keep" or "x" would mean that
    // something was written through a link, and a missing "secret" that something was deleted
    // through one.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outside))
        left.push_back(entry.path().filename().u8string());
    EXPECT_EQ(left, std::vector<std::string>{"secret"});
    // is_symlink looks at the link itself and not at its target, so this shows that the refused
    // delete and rename left the link in place.
    EXPECT_TRUE(fs::is_symlink(Disk() / "l"));

    // A link in place of the user's own folder is refused as well.
    const fs::path other = root_ / "app" / "u2";
    // An assertion rather than a skip, as links have already been made successfully by this point.
    ASSERT_TRUE(MakeSymlink(outside, other));
    // User u2 is named both in the document and as the sender, so the refusal comes from the link
    // and not from a user mismatch.
    const Reply linkedUser = Send(
        Frame(Document("01", Element("DiskID", "1") + Element("FolderName", "/"), "UTF-8", "u2")),
        "u2");
    EXPECT_EQ(linkedUser.status(), S(Status::pathRefused));
    // Disk 1 of this user would be a folder directly inside the link's target. Not even that may
    // be created.
    EXPECT_FALSE(fs::exists(outside / "1"));
}

// The root itself is the operator's to place (a link to another disk, say): only links under it
// are refused.
TEST_P(StoreTest, ARootThatIsALinkIsFollowed) {
    ONLY_ON_LOCAL_DISK();
    // The service is let go before its root is removed and replaced, and a new one is started on
    // the link below.
    service_.reset();
    // With an error_code, remove_all reports a failure instead of throwing.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(base_ / "elsewhere");
    if (!MakeSymlink(base_ / "elsewhere", root_)) {
        GTEST_SKIP() << "no symbolic links here";
    }
    Restart(storagesvc::Settings{});
    EXPECT_TRUE(service_->Reachable());
    ASSERT_EQ(Put("/f", "bytes").status(), 0);
    EXPECT_EQ(Get("/f").payload, "bytes");
    // Looks under the link's target and not through root_, which proves that the bytes went
    // through the link.
    EXPECT_TRUE(fs::exists(base_ / "elsewhere" / "app" / "u1" / "1" / "f"));
}

// Deeper and deeper paths either land or, once the disk can't name them (Windows' ANSI API
// stops short of 260 bytes), are refused as such; never a storage failure.
TEST_P(StoreTest, LongPathsLandOrHaveNoNameOnTheDisk) {
    // Each level adds 101 characters. The folders are 101, 202, 303 and 404 long and the files
    // beside them 105, 206, 307 and 408, not counting the root, so the third level is past 260
    // whatever the root's length.
    const std::string name(100, 'n');
    std::string folder;
    bool refused = false;
    for (int depth = 0; depth < 4; ++depth) {
        SCOPED_TRACE(depth);
        // In the order of their lengths: the folder, then a longer file name beside it.
        const Reply made = Folder("06", folder.empty() ? "/" : folder, name);
        const std::string file = folder + "/" + name + ".bin";
        const Reply put = Put(file, "x");
        // Checked in the order of sending, which is also by growing length. Once one name is
        // refused, every later one is longer and must be refused too.
        for (const Reply* reply : {&made, &put}) {
            if (reply->status() == S(Status::nameNotWritable)) {
                refused = true;
            } else {
                EXPECT_EQ(reply->status(), 0) << reply->document;
                EXPECT_FALSE(refused) << "a longer path landed after a shorter one was refused";
            }
        }
        if (put.status() == 0) { EXPECT_EQ(Get(file).payload, "x"); }
        // Grows even after a refusal, so later rounds name a parent that was never made. They must
        // still be answered nameNotWritable, not as a missing folder.
        folder += "/" + name;
    }
    EXPECT_EQ(OutsideRoot(base_), std::vector<std::string>());
}

// A FIFO in the tree is neither served (which would block the request) nor listed.
TEST_P(StoreTest, FifosInTheTreeAreNeitherServedNorListed) {
    ONLY_ON_LOCAL_DISK();
    // Storing a file first makes the disk's folder, in which the FIFO is then placed.
    ASSERT_EQ(Put("/keep", "k").status(), 0);
    if (!MakeFifo(Disk() / "pipe")) GTEST_SKIP() << "no FIFOs here";
    // Opening a FIFO to read normally waits for a writer, so its kind has to be found out without
    // such an open. The expected wrongKind also tells it from a name that doesn't exist.
    EXPECT_EQ(Get("/pipe").status(), S(Status::wrongKind));
    EXPECT_EQ(Put("/pipe", "x").status(), S(Status::wrongKind));
    EXPECT_EQ(Delete("/pipe").status(), S(Status::wrongKind));
    EXPECT_EQ(List("/").payload, Listing("<FileName>/keep</FileName>"));
}

TEST_P(StoreTest, RequestForAnotherUserIsRefused) {
    // The document says u2 while the request is sent as u1. Neither may gain anything: no folder
    // appears for u2, and u1 has no /f afterwards.
    const Reply reply = Send(
        Frame(Document("03", Element("DiskID", "1") + Element("PathName", "/f"), "UTF-8", "u2"),
              "x"),
        "u1");
    EXPECT_EQ(reply.status(), S(Status::wrongUser));
    EXPECT_EQ(reply.Field("Act"), "03");
    EXPECT_FALSE(fs::exists(root_ / "app" / "u2"));
    EXPECT_EQ(Get("/f").status(), S(Status::notFound));
}

TEST_P(StoreTest, MalformedRequestsAreAnsweredWithAStatus) {
    // The valid request from which several broken ones are cut. It is sent unchanged at the end,
    // so the refusals can't come from a fault in it.
    const std::string good = Document("01", Element("DiskID", "1") + Element("FolderName", "/"));
    std::string shortLength = Frame(good);
    // The frame starts with the document's length, lowest byte first, so raising the first byte by
    // one raises the length by one. This holds as long as that byte is below 0xFF, where it would
    // wrap to 0.
    shortLength[0] = static_cast<char>(shortLength[0] + 1);  // claims one byte more than there is
    // The act expected back is "00" when the document can't be parsed or holds no two-digit act,
    // and the request's own act once that was read, even an unknown one like "08". The strings
    // with NUL bytes are given their lengths, since a plain literal would end at the first NUL:
    // "/a" instead of four characters. The 38 characters cut from the good document are its XML
    // declaration.
    const struct {
        const char* what;
        std::string framed;
        Status status;
        const char* act;
    } cases[] = {
        {"nothing", "", Status::badRequest, "00"},
        {"three bytes", std::string("\x01\x00\x00", 3), Status::badRequest, "00"},
        {"length beyond the bytes", shortLength, Status::badRequest, "00"},
        {"not XML", Frame("hello"), Status::badRequest, "00"},
        {"unclosed", Frame(good.substr(0, good.size() - 3)), Status::badRequest, "00"},
        {"broken declaration", Frame("<?xml version='1.0' encoding=gb2312?>" + good.substr(38)),
         Status::badRequest, "00"},
        {"other root", Frame("<Reply><APPID>app</APPID></Reply>"), Status::badRequest, "00"},
        {"no Act",
         Frame("<?xml version='1.0' encoding='UTF-8'?><Request><APPID>app</APPID><UID>u1</UID>"
               "<DiskID>1</DiskID><FolderName>/</FolderName></Request>"),
         Status::badRequest, "00"},
        {"unknown Act", Frame(Document("08", Element("DiskID", "1"))), Status::badRequest, "08"},
        {"Act not two digits", Frame(Document("1", Element("DiskID", "1"))), Status::badRequest,
         "00"},
        {"twice the same element",
         Frame(Document("01", Element("DiskID", "1") + Element("DiskID", "2"))), Status::badRequest,
         "01"},
        {"element inside a field",
         Frame(Document("02", Element("DiskID", "1") + "<PathName>/a<b/></PathName>")),
         Status::badRequest, "02"},
        {"undeclared entity",
         Frame(Document("02", Element("DiskID", "1") + Element("PathName", "&x;"))),
         Status::badRequest, "00"},
        {"NUL character",
         Frame(
             Document("02", Element("DiskID", "1") + Element("PathName", std::string("/a\0b", 4)))),
         Status::badRequest, "00"},
        {"no DiskID", Frame(Document("01", Element("FolderName", "/"))), Status::badRequest, "01"},
        {"payload on a listing", Frame(good, "xyz"), Status::badRequest, "01"},
        {"no PathName", Frame(Document("02", Element("DiskID", "1"))), Status::badRequest, "02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are framed already, or deliberately not, so they are sent as they stand.
        const Reply reply = Send(c.framed);
        EXPECT_EQ(reply.status(), S(c.status)) << reply.document;
        EXPECT_EQ(reply.Field("Act"), c.act);
        EXPECT_EQ(reply.payload, "");
    }
    EXPECT_EQ(Send(Frame(good)).status(), 0);  // and the good one is fine
}

TEST_P(StoreTest, DocumentsWithADtdAreRefused) {
    const fs::path secret = base_ / "secret.txt";
    { std::ofstream(secret) << "secret"; }
    // The external cases point to a file that really exists, so a parser that fetched it would
    // have something to give away.
    const std::string url = "file:///" + fs::absolute(secret).generic_u8string();
    const std::string head = "<?xml version='1.0' encoding='UTF-8'?>";
    const std::string body =
        "<Request><APPID>app</APPID><UID>u1</UID><Act>01</Act><DiskID>1</DiskID>";
    // The first two rows would be ordinary listings of "/" if their DTD were accepted, so it is
    // the DTD itself that is refused. In the loop, a stands for b and b for a, so expanding it
    // would never end.
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"internal subset", head + "<!DOCTYPE Request [<!ELEMENT Request ANY>]>" + body +
                                "<FolderName>/</FolderName></Request>"},
        {"internal entity", head + "<!DOCTYPE Request [<!ENTITY e \"/\">]>" + body +
                                "<FolderName>&e;</FolderName></Request>"},
        {"external entity", head + "<!DOCTYPE Request [<!ENTITY e SYSTEM \"" + url + "\">]>" +
                                body + "<FolderName>&e;</FolderName></Request>"},
        {"external DTD", head + "<!DOCTYPE Request SYSTEM \"" + url + "\">" + body +
                             "<FolderName>/</FolderName></Request>"},
        {"entity loop", head + "<!DOCTYPE Request [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>" +
                            body + "<FolderName>&a;</FolderName></Request>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = Send(Frame(c.document));
        EXPECT_EQ(reply.status(), S(Status::badRequest));
        EXPECT_EQ(reply.payload, "");
        // The word is both the file's content and part of its name, so a reply quoting either one
        // fails here.
        EXPECT_EQ(reply.document.find("secret"), std::string::npos);
    }
}

TEST_P(StoreTest, RequestsAndFilesAboveTheLimitsAreRefused) {
    // Stored under the default limits. The file outlives the restart and shows at the end that no
    // refused upload replaced it.
    ASSERT_EQ(Put("/f", "old").status(), 0);
    storagesvc::Settings settings;
    settings.maxRequestBytes = 4096;
    settings.maxFileBytes = 1024;
    settings.maxDocumentBytes = 512;
    Restart(settings);

    // 2048 bytes are above the file limit of 1024 but leave the request below 4096, so it is the
    // file limit that answers, after the document was read: the act comes back.
    const Reply tooLargeFile = Put("/f", std::string(2048, 'n'));
    EXPECT_EQ(tooLargeFile.status(), S(Status::tooLarge));
    EXPECT_EQ(tooLargeFile.Field("Act"), "03");
    // 8192 bytes of payload exceed the request limit on their own. The act is not checked here.
    const Reply tooLargeRequest = Put("/f", std::string(8192, 'n'));
    EXPECT_EQ(tooLargeRequest.status(), S(Status::tooLarge));
    // The path alone is over 600 characters, above the 512 allowed for a document, while the
    // request as a whole stays far below 4096.
    const Reply tooLargeDocument = Send(Frame(Document(
        "01", Element("DiskID", "1") + Element("FolderName", "/" + std::string(600, 'a')))));
    EXPECT_EQ(tooLargeDocument.status(), S(Status::tooLarge));
    EXPECT_EQ(Get("/f").payload, "old");
    EXPECT_EQ(Put("/f", std::string(1024, 'n')).status(), 0);  // the limit itself is allowed
}

// The request limit follows from the file limit, so a file of the largest size is taken: the
// defaults once refused a file of exactly 512 MiB.
TEST_P(StoreTest, TheRequestLimitCarriesAFileOfTheLargestSize) {
    // Checks the untouched defaults by arithmetic only, without sending a file of that size. The
    // small limits below try the same relation with real requests.
    const storagesvc::Settings defaults;
    EXPECT_EQ(defaults.maxFileBytes, storagesvc::kMaxFileBytes);
    EXPECT_GE(defaults.maxRequestBytes, storagesvc::RequestBytesFor(defaults.maxFileBytes));

    storagesvc::Settings settings;
    settings.maxFileBytes = 1024;
    // Exactly what the function gives, with no slack added, so the upload succeeds only if the
    // allowance covers the framing and the document as well as the 1024 bytes.
    settings.maxRequestBytes = storagesvc::RequestBytesFor(settings.maxFileBytes);
    Restart(settings);
    // A name of 43 characters makes the document longer, which uses up more of that allowance than
    // a short name would.
    const std::string longName = "/largest-" + std::string(30, 'a') + ".bin";
    EXPECT_EQ(Put(longName, std::string(1024, 'n')).status(), 0);
    EXPECT_EQ(Get(longName).payload, std::string(1024, 'n'));
    // One byte more is refused, so the room left for the document can't be used to store a larger
    // file.
    EXPECT_EQ(Put(longName, std::string(1025, 'n')).status(), S(Status::tooLarge));
}

}  // namespace
}  // namespace storagetest
