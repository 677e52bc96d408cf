// The tool's rules for trees, without a store: when sync takes a file for up to date, which
// listed names it takes, the times it sends, and a source that changed while it was read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "LastUpdate.h"
#include "LocalFiles.h"
#include "Progress.h"
#include "StoreNames.h"
#include "SyncDecision.h"

namespace revaduzor_cli {
namespace {

// The local side of a comparison keeps its time as seconds in modified, while StoredFile carries
// it as a listing's text. The helpers share one name, so a row's outcome can come only from kind,
// size and time.
TreeEntry LocalFile(std::uint64_t bytes, std::int64_t modified) {
    TreeEntry entry;
    entry.relative = "a.txt";
    entry.bytes = bytes;
    entry.modified = modified;
    return entry;
}

// With sized false the listing gave no size and bytes means nothing, which is why the "no size
// listed" row passes 0 and still expects a store.
TreeEntry StoredFile(std::uint64_t bytes, const std::string& lastUpdate, bool sized = true) {
    TreeEntry entry;
    entry.relative = "a.txt";
    entry.bytes = bytes;
    entry.sized = sized;
    entry.lastUpdate = lastUpdate;
    return entry;
}

// Size and time stay unset, because the rows that use a folder are decided by kind and presence
// alone.
TreeEntry Folder() {
    TreeEntry entry;
    entry.relative = "a.txt";
    entry.folder = true;
    return entry;
}

// 2001-02-03T04:05:06Z
constexpr std::int64_t kThen = 981173106;

// The window is the largest gap in seconds at which two times still count as equal. With a window
// of 2, 04:05:08 against 04:05:06 is up to date, and 04:05:09, three seconds off, is stored. With
// 0, one second either way is enough to store. A missing or unreadable time or size never passes
// for a match.
TEST(SyncDecision, UpToDateOnlyWhenSizeAndTimeMatch) {
    struct Row {
        const char* what;
        TreeEntry here;
        // Empty when the store has nothing of that name; the loop turns it into a null pointer for
        // DecideSync.
        std::optional<TreeEntry> there;
        std::int64_t window;
        SyncStep expected;
    } rows[] = {
        {"missing there", LocalFile(5, kThen), std::nullopt, 0, SyncStep::store},
        {"same size and second", LocalFile(5, kThen), StoredFile(5, "2001-02-03T04:05:06Z"), 0,
         SyncStep::upToDate},
        // An edit in the second the stored copy was made: only the size tells.
        {"same second, other size", LocalFile(6, kThen), StoredFile(5, "2001-02-03T04:05:06Z"),
         0, SyncStep::store},
        {"stored later, same size", LocalFile(5, kThen), StoredFile(5, "2001-02-03T04:05:07Z"), 0,
         SyncStep::store},
        // Older here though different is stored too: the store holds another version.
        {"stored earlier", LocalFile(5, kThen), StoredFile(5, "2001-02-03T04:05:05Z"), 0,
         SyncStep::store},
        {"within the window", LocalFile(5, kThen), StoredFile(5, "2001-02-03T04:05:08Z"), 2,
         SyncStep::upToDate},
        {"past the window", LocalFile(5, kThen), StoredFile(5, "2001-02-03T04:05:09Z"), 2,
         SyncStep::store},
        {"no size listed", LocalFile(5, kThen), StoredFile(0, "2001-02-03T04:05:06Z", false), 0,
         SyncStep::store},
        {"no time listed", LocalFile(5, kThen), StoredFile(5, ""), 0, SyncStep::store},
        {"a time that can't be read", LocalFile(5, kThen), StoredFile(5, "2001-02-03 04:05:06"),
         0, SyncStep::store},
        {"a folder there", LocalFile(5, kThen), Folder(), 0, SyncStep::otherKind},
        {"a file there for a folder", Folder(), StoredFile(5, "2001-02-03T04:05:06Z"), 0,
         SyncStep::otherKind},
        {"a folder missing", Folder(), std::nullopt, 0, SyncStep::makeFolder},
        {"a folder there already", Folder(), Folder(), 0, SyncStep::keepFolder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The pointer leads into the row itself, so it stays valid for the whole call.
        EXPECT_EQ(DecideSync(row.here, row.there ? &*row.there : nullptr, row.window),
                  row.expected);
    }
}

// The prefix ends in a slash, so "/docsa.txt" does not pass for a child of "/docs/". What remains
// must be exactly one name: "a/b" is refused, and so are "." and "..", but "..." is an ordinary
// name. A colon is refused on Windows, where it marks a drive or a stream, and kept elsewhere.
TEST(ListedName, TakesOneNameBelowTheFolderOnly) {
    struct Row {
        const char* prefix;
        const char* listed;
        const char* name;  // nullptr: refused
    } rows[] = {
        {"/docs/", "/docs/a.txt", "a.txt"},
        {"/", "/a.txt", "a.txt"},
        {"/docs/", "/docs/..", nullptr},
        {"/docs/", "/docs/.", nullptr},
        {"/docs/", "/docs/", nullptr},
        {"/docs/", "/docs/../evil.txt", nullptr},
        {"/docs/", "/docs//evil.txt", nullptr},
        {"/docs/", "/docs/a/b", nullptr},
        {"/docs/", "/docs/..\\evil.txt", nullptr},
        {"/docs/", "/docs\\..\\evil.txt", nullptr},
        {"/docs/", "/other/a.txt", nullptr},
        {"/docs/", "docs/a.txt", nullptr},
        {"/docs/", "/docsa.txt", nullptr},
        {"/docs/", "/docs/...", "..."},
#ifdef _WIN32
        {"/docs/", "/docs/C:evil.txt", nullptr},
        {"/docs/", "/docs/a.txt:stream", nullptr},
#else
        {"/docs/", "/docs/a:b", "a:b"},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.listed);
        const std::optional<std::string> name = ListedName(row.prefix, row.listed);
        if (row.name) {
            EXPECT_EQ(name, std::optional<std::string>(row.name));
        } else {
            // A refusal is nullopt and not an empty string, so a caller can't mistake "/docs/",
            // which leaves no name, for an accepted entry.
            EXPECT_EQ(name, std::nullopt);
        }
    }
}

// The range runs from the epoch to the last second of year 9999, the end of four-digit years; one
// second beyond either end gives an empty text. The row for 29 February 2000 covers a century year
// that is a leap year.
TEST(LastUpdate, FormatsWhatItParses) {
    struct Row {
        std::int64_t seconds;
        const char* text;
    } rows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {kThen, "2001-02-03T04:05:06Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {253402300799LL, "9999-12-31T23:59:59Z"},
        {-1, ""},
        {253402300800LL, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatLastUpdate(row.seconds), row.text);
        // An empty text marks a time out of range, so there is nothing to parse back.
        if (*row.text != '\0') {
            EXPECT_EQ(ParseLastUpdate(row.text), row.seconds);
        }
    }
}

class ReadLocalFileTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("revaduzor-read-" + std::to_string(std::rand()))).string();
        Write("first version");
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The temporary stream closes at the end of the statement, so the text has left its buffer
    // before the next line reads the file or its time. Truncating matters too: without it, a
    // shorter text would leave the tail of a longer one behind.
    void Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    std::string path_;
};

// What was read stays good while the file stays as it was, and fails once its size or time
// moved; the time sent is the one the file had when it was read.
TEST_F(ReadLocalFileTest, ChangeAfterTheReadIsCaught) {
    // ReadLocalFile wants a progress line; one switched off draws nothing into the test's output.
    Progress quiet(false, "read");
    // Taken before any rewrite, so the second half can put the file back to a known time.
    const std::filesystem::file_time_type then = std::filesystem::last_write_time(path_);
    {
        const FileBytes bytes = ReadLocalFile(path_, quiet);
        EXPECT_NO_THROW(ExpectUnchanged(path_, bytes));
        EXPECT_FALSE(LastUpdateOf(bytes).empty());
        // The size goes from 13 to 22 bytes, so the change shows even if both writes fall within
        // one tick of the file system's clock.
        Write("second version, longer");
        EXPECT_THROW(ExpectUnchanged(path_, bytes), Failure);
    }
    {
        // The same size, another time only.
        Write("first version");
        // Rewriting moved the time. Setting it before the read makes the later shift of one second
        // the only difference between the file and what was recorded.
        std::filesystem::last_write_time(path_, then);
        const FileBytes bytes = ReadLocalFile(path_, quiet);
        std::filesystem::last_write_time(path_, then + std::chrono::seconds(1));
        // Caught by hand because the message is checked as well as the type.
        try {
            ExpectUnchanged(path_, bytes);
            ADD_FAILURE() << "a time that moved went unnoticed";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("changed while it was being stored"),
                      std::string::npos)
                << failure.what();
        }
    }
}

}  // namespace
}  // namespace revaduzor_cli
