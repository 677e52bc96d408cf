// Files stored and fetched through the library and the embedded store, compared byte for byte;
// the folder actions, rename and delete; double-byte names; paths that try to leave the root.
#include <fstream>

#include "DoubleByte.h"
#include "HostSession.h"

namespace librarytest {
namespace {

constexpr std::size_t kPart = 64 * 1024;  // the command service's default part size
constexpr int kNotFound = 1;
constexpr int kAlreadyExists = 2;
constexpr int kPathRefused = 3;
constexpr int kNotEmpty = 4;

class RoundTrip : public HostSession {
protected:
    void DoubleByteRoundTrip(const std::string& folder, const std::string& name);
};

TEST_F(RoundTrip, FilesComeBackByteForByteWhateverTheirSizeAgainstThePartSize) {
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one part less one byte", kPart - 1},
        {"exactly one part", kPart},
        {"one part plus one byte", kPart + 1},
        {"several MiB", 5 * 1024 * 1024 + 3},
        // Framed, and answered into, blocks whose pages other threads fault in.
        {"20 MiB", 20 * 1024 * 1024 + 5},
    };
    unsigned seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/" + std::to_string(c.size) + ".bin";
        const std::string bytes = RandomBytes(c.size, seed++);
        const Result put = PutAndWait(path, bytes);
        EXPECT_EQ(put.type, 3);
        EXPECT_EQ(put.status(), 0);

        const Result got = Wait(storage_->GetFile(kDisk, path, 0, 0));
        ASSERT_EQ(got.items.size(), 1u);
        EXPECT_EQ(got.type, 2);
        EXPECT_EQ(got.status(), 0);
        EXPECT_EQ(got.items[0].path, path);
        EXPECT_EQ(got.items[0].lastUpdate, put.items.at(0).lastUpdate);
        EXPECT_EQ(got.items[0].data.size(), c.size);
        EXPECT_TRUE(got.items[0].data == bytes);
    }
}

// Each listing as kind and path: "d /x" for a folder, "f /x" for a file.
std::vector<std::string> Entries(const Result& listing) {
    std::vector<std::string> entries;
    for (const Item& item : listing.items) {
        entries.push_back((item.diskId == 0 ? "d " : "f ") + item.path);
    }
    return entries;
}

TEST_F(RoundTrip, FoldersRenameAndDeleteChangeWhatTheListingShows) {
    using Entries_ = std::vector<std::string>;
    EXPECT_EQ(Wait(storage_->FolderAct06(kDisk, "/", "docs", 0)).status(), 0);
    EXPECT_EQ(Wait(storage_->FolderAct06(kDisk, "/docs", "old", 0)).status(), 0);
    EXPECT_EQ(Wait(storage_->FolderAct06(kDisk, "/", "docs", 0)).status(), kAlreadyExists);
    ASSERT_EQ(PutAndWait("/docs/a.txt", "a").status(), 0);
    ASSERT_EQ(PutAndWait("\\docs\\\\b.txt", "b").status(), 0);  // "\" and runs of separators

    const Result listing = Wait(storage_->ListFolder(kDisk, "/docs"));
    EXPECT_EQ(listing.type, 1);
    EXPECT_EQ(listing.status(), 0);
    EXPECT_EQ(Entries(listing), (Entries_{"d /docs/old", "f /docs/a.txt", "f /docs/b.txt"}));

    EXPECT_EQ(Wait(storage_->RenameFile(kDisk, "/docs/a.txt", "c.txt", 0)).status(), 0);
    EXPECT_EQ(Wait(storage_->RenameFile(kDisk, "/docs/c.txt", "b.txt", 0)).status(),
              kAlreadyExists);
    EXPECT_EQ(Wait(storage_->FileAct04(kDisk, "/docs/b.txt", 0)).status(), 0);
    EXPECT_EQ(Wait(storage_->FileAct04(kDisk, "/docs/b.txt", 0)).status(), kNotFound);
    EXPECT_EQ(Wait(storage_->FolderAct07(kDisk, "/", "docs", 0)).status(), kNotEmpty);
    EXPECT_EQ(Wait(storage_->FolderAct07(kDisk, "/docs", "old", 0)).status(), 0);

    EXPECT_EQ(Entries(Wait(storage_->ListFolder(kDisk, "/docs"))), (Entries_{"f /docs/c.txt"}));
    EXPECT_EQ(Wait(storage_->GetFile(kDisk, "/docs/c.txt", 0, 0)).items.at(0).data, "a");
    EXPECT_EQ(Wait(storage_->GetFile(kDisk, "/docs/a.txt", 0, 0)).status(), kNotFound);
}

// Stores a file under a double-byte folder and name, and finds both, unchanged, in the
// listing and the fetch. Run in the code page the region's encoding names.
void RoundTrip::DoubleByteRoundTrip(const std::string& folder, const std::string& name) {
    ASSERT_EQ(Wait(storage_->FolderAct06(kDisk, "/", folder, 0)).status(), 0);
    const std::string path = "/" + folder + "/" + name;
    const std::string bytes = RandomBytes(3 * kPart + 5, 3);
    ASSERT_EQ(PutAndWait(path, bytes).status(), 0);
    const Result root = Wait(storage_->ListFolder(kDisk, "/"));
    ASSERT_EQ(root.items.size(), 1u);
    EXPECT_EQ(root.items[0].path, "/" + folder);
    const Result listing = Wait(storage_->ListFolder(kDisk, "/" + folder));
    ASSERT_EQ(listing.items.size(), 1u);
    EXPECT_EQ(listing.items[0].path, path);
    const Result got = Wait(storage_->GetFile(kDisk, path, 0, 0));
    EXPECT_EQ(got.status(), 0);
    EXPECT_EQ(got.items.at(0).path, path);
    EXPECT_TRUE(got.items.at(0).data == bytes);
}

TEST_F(RoundTrip, DoubleByteNamesInGb2312) {
    ENTER_DOUBLE_BYTE_CODE_PAGE(scope);
    // 中文 and 数据 in GBK.
    DoubleByteRoundTrip("\xD6\xD0\xCE\xC4", "\xCA\xFD\xBE\xDD.txt");
}

TEST_F(RoundTrip, Big5NamesWithBackslashTrailBytes) {
    ENTER_BIG5_CODE_PAGE(scope);
    Close();
    Open("TW");
    // 中文, and 許功: each of its characters has a backslash as second byte.
    DoubleByteRoundTrip("\xA4\xA4\xA4\xE5", "\xB3\x5C\xA5\x5C.txt");
}

TEST_F(RoundTrip, PathsThatTryToLeaveTheirRootAreRefused) {
    ASSERT_EQ(Wait(storage_->FolderAct06(kDisk, "/", "d", 0)).status(), 0);
    ASSERT_EQ(PutAndWait("/d/inside.txt", "inside").status(), 0);
    const struct {
        const char* name;
        std::function<reVaduzor::TaskId()> request;
    } cases[] = {
        {"put above the root", [&] { return Put("../escape.txt", "x"); }},
        {"put through a folder", [&] { return Put("/d/../../escape.txt", "x"); }},
        {"put with backslashes", [&] { return Put("\\d\\..\\..\\escape.txt", "x"); }},
        {"get another user's file",
         [&] { return storage_->GetFile(kDisk, "/../../other/1/x", 0, 0); }},
        {"list above the root", [&] { return storage_->ListFolder(kDisk, "/../.."); }},
        {"rename out", [&] { return storage_->RenameFile(kDisk, "/d/inside.txt", "../../x", 0); }},
        {"delete from above", [&] { return storage_->FileAct04(kDisk, "/../1/d/inside.txt", 0); }},
        {"make a folder above", [&] { return storage_->FolderAct06(kDisk, "/", "../../e", 0); }},
        {"remove the disk", [&] { return storage_->FolderAct07(kDisk, "/d", "../..", 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Wait(c.request()).status(), kPathRefused);
    }
    // Refused by the library before anything is sent: drive and stream syntax.
    EXPECT_EQ(Put("C:\\escape.txt", "x"), -1);
    EXPECT_EQ(storage_->GetFile(kDisk, "/d/inside.txt:stream", 0, 0), -1);

    EXPECT_EQ(Wait(storage_->GetFile(kDisk, "/d/inside.txt", 0, 0)).items.at(0).data, "inside");
    for (const fs::path& outside : {UserTree() / "escape.txt", Store() / kApp / "escape.txt",
                                    Store() / "escape.txt", UserTree() / "e"}) {
        EXPECT_FALSE(fs::exists(outside)) << outside;
    }
}

// An app id whose document form needs an entity ("a&amp;b") is read as the store reads it on
// every route: signed over the network for the id the store checks, and refused alike.
TEST_F(RoundTrip, AnAppIdWrittenWithAnEntityIsRefusedAlikeOnEveryRoute) {
    Close();
    const std::string app = "a&b";
    librarytest::UseKeyOf(app, user_);
    storage_ = reVaduzor::reVaduzorGetSvc();
    ASSERT_NE(storage_, nullptr);
    ASSERT_TRUE(storage_->Initialize(app, user_, "CN"));
    ASSERT_TRUE(storage_->Advise(&sink_));
    EXPECT_EQ(Wait(storage_->ListFolder(kDisk, "/")).status(), kPathRefused);
}

}  // namespace
}  // namespace librarytest
