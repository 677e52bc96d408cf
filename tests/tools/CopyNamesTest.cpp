// Where a single-file put or get lands when its destination names a folder, as cp does it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CopyNames.h"

namespace revaduzor_cli {
namespace {

// Checks how a destination that names a folder is completed with a file name: StoreTarget does it
// for a put, LocalTarget for a get. Each test walks a table and compares the optional path
// returned, where a row with kNone expects an empty one. The separators are passed in as text, so
// POSIX and Windows naming are both checked on one platform.
constexpr const char* kNone = nullptr;

// The separators split the source only: "/a\" counts as a folder even when they are just "/". A
// destination without a trailing slash is kept as given, which is why "-" can be stored as "/a/x"
// but not into "/a/".
TEST(CopyNames, PutToAFolderTakesTheSourcesName) {
    static const struct {
        const char* source;
        const char* dest;
        const char* separators;
        const char* stored;  // kNone: no name to store under
    } cases[] = {
        {"f.txt", "/a/f.txt", "/", "/a/f.txt"},
        {"f.txt", "/a/", "/", "/a/f.txt"},
        {"f.txt", "/a\\", "/", "/a\\f.txt"},
        {"f.txt", "/", "/", "/f.txt"},
        {"dir/sub/f.txt", "/a/", "/", "/a/f.txt"},
        {"dir\\f.txt", "/a/", "\\/", "/a/f.txt"},
        {"dir\\f.txt", "/a/", "/", "/a/dir\\f.txt"},  // a POSIX name may hold '\'
        {"-name", "/x", "/", "/x"},
        {"-name", "/a/", "/", "/a/-name"},
        {"-", "/a/", "/", kNone},  // standard input has no name
        {"-", "/a/x", "/", "/a/x"},
        {"dir/", "/a/", "/", kNone},
        {"..", "/a/", "/", kNone},
        {"dir/.", "/a/", "/", kNone},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> stored = StoreTarget(c.source, c.dest, c.separators);
        SCOPED_TRACE(std::string(c.source) + " -> " + c.dest);
        if (c.stored == kNone) {
            EXPECT_FALSE(stored) << *stored;
        } else {
            // ASSERT leaves the test at once, so an empty result is not dereferenced below; the
            // rows after it are then not run.
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, c.stored);
        }
    }
}

// A trailing slash or a last name of "." or ".." marks a folder even when isFolder is false. When
// a separator has to be added it is the first one listed, so "dl" with "\/" gives "dl\f.txt",
// while "dl/" keeps its own slash.
TEST(CopyNames, GetIntoAFolderTakesTheFilesName) {
    static const struct {
        const char* path;
        const char* output;
        bool isFolder;
        const char* separators;
        const char* written;  // kNone: no name to write under
    } cases[] = {
        {"/a/f.txt", "copy.txt", false, "/", "copy.txt"},
        {"/a/f.txt", ".", true, "/", "./f.txt"},
        {"/a/f.txt", ".", false, "/", "./f.txt"},  // "." is a folder even unseen
        {"/a/f.txt", "..", false, "/", "../f.txt"},
        {"/a/f.txt", "sub/..", false, "/", "sub/../f.txt"},
        {"/a/f.txt", "dl", true, "/", "dl/f.txt"},
        {"/a/f.txt", "dl/", false, "/", "dl/f.txt"},
        {"/a/f.txt", "dl", true, "\\/", "dl\\f.txt"},
        {"/a/f.txt", "dl/", true, "\\/", "dl/f.txt"},
        {"\\a\\f.txt", ".", true, "/", "./f.txt"},  // the store takes '\' for '/'
        {"/f.txt", ".", true, "/", "./f.txt"},
        {"/a/", ".", true, "/", kNone},
        {"/", ".", true, "/", kNone},
        {"/a/..", ".", true, "/", kNone},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> written =
            LocalTarget(c.path, c.output, c.isFolder, c.separators);
        SCOPED_TRACE(std::string(c.path) + " -> " + c.output);
        if (c.written == kNone) {
            EXPECT_FALSE(written) << *written;
        } else {
            ASSERT_TRUE(written);
            EXPECT_EQ(*written, c.written);
        }
    }
}

}  // namespace
}  // namespace revaduzor_cli
