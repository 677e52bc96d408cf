// A PutFile lands whole or not at all, also while other requests read the same file.
#include <atomic>
#include <fstream>
#include <thread>

#include "StoreFixture.h"
#include "TestPlatform.h"

namespace storagetest {
namespace {

using storagesvc::Status;

// Version v of the file: its size and every byte tell which version it is.
std::string Version(int v) {
    // Version 0 is 65536 bytes of 'A' and version 5 is 86031 bytes of 'F', so a cut-off file or a
    // mix of two versions equals none of them.
    return std::string(64 * 1024 + static_cast<std::size_t>(v) * 4099, static_cast<char>('A' + v));
}

// The count must cover each version a test writes: a whole file numbered at or above it would be
// taken for a partial one.
bool IsSomeWholeVersion(const std::string& content, int versions) {
    for (int v = 0; v < versions; ++v) {
        if (content == Version(v)) return true;
    }
    return false;
}

TEST_P(StoreTest, ConcurrentPutsAndGetsOfOneFileNeverShowAPartialFile) {
    constexpr int kVersions = 6;
    // Stored before the threads start, so that a Get running ahead of the first writer still finds
    // a file and isn't counted as failed.
    ASSERT_EQ(Put("/shared.bin", Version(0)).status(), 0);
    std::atomic<int> bad{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Gives versions 1 to 5: t = 3, i = 4 makes 1 + 7 % 5 = 3. The shift by t makes
                // the writers start on different versions.
                if (Put("/shared.bin", Version(1 + (t + i) % (kVersions - 1))).status() != 0)
                    ++failed;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const Reply reply = Get("/shared.bin");
                // Replacing the file must not make its name vanish for a moment, so an error here
                // counts against the test too.
                if (reply.status() != 0) {
                    ++failed;
                } else if (!IsSomeWholeVersion(reply.payload, kVersions)) {
                    ++bad;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    // Nothing of the uploads is left beside the file.
    EXPECT_EQ(List("/").payload, Listing("<FileName>/shared.bin</FileName>"));
    if (!local()) return;
    std::size_t entries = 0;
    // Counts on the disk itself, because a listing leaves temporary upload names out.
    for (const auto& entry : fs::directory_iterator(Disk())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_P(StoreTest, ConcurrentCreateOnlyPutsLetExactlyOneWin) {
    std::atomic<int> won{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // t % 6 keeps to the six versions checked at the end; threads 6 and 7 write versions 0
            // and 1 again.
            const int status = Put("/once", Version(t % 6), 1).status();
            if (status == 0) ++won;
            if (status == static_cast<int>(Status::alreadyExists)) ++refused;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(won.load(), 1);
    // One win and seven refusals account for all eight threads, so a Put ending in some other
    // status fails the test.
    EXPECT_EQ(refused.load(), 7);
    EXPECT_TRUE(IsSomeWholeVersion(Get("/once").payload, 6));
}

TEST_P(StoreTest, FailedWriteLeavesTheOldFileIntact) {
    ONLY_ON_LOCAL_DISK();
    ASSERT_EQ(Put("/f", "old contents").status(), 0);
    {
        FileSizeLimit limit(16 * 1024);
        if (!limit.active()) GTEST_SKIP() << "no way to make writes fail here";
        // 1 MiB is 64 times the limit, so the write can't complete. The limit object ends with
        // this block, before the checks below.
        const Reply reply = Put("/f", RandomBytes(1024 * 1024, 5));
        EXPECT_EQ(reply.status(), static_cast<int>(Status::storageFailure));
    }
    EXPECT_EQ(Get("/f").payload, "old contents");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(Disk())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // the half-written temporary file is gone
}

TEST_P(StoreTest, LeftoversOfAnInterruptedUploadStayInvisible) {
    ONLY_ON_LOCAL_DISK();
    ASSERT_EQ(Put("/f", "old").status(), 0);
    // What a process killed during an upload leaves: a partial file under a temporary name.
    { std::ofstream(Disk() / ".~storagesvc-f123456", std::ios::binary) << "partial"; }
    EXPECT_EQ(List("/").payload, Listing("<FileName>/f</FileName>"));
    EXPECT_EQ(Get("/f").payload, "old");
    // Refused for its name, though the file does exist on the disk.
    EXPECT_EQ(Get("/.~storagesvc-f123456").status(), static_cast<int>(Status::pathRefused));
    EXPECT_EQ(Put("/f", "new").status(), 0);
    EXPECT_EQ(Get("/f").payload, "new");

    // A folder that looks empty can be removed, leftovers and all.
    ASSERT_EQ(Folder("06", "/", "d").status(), 0);
    { std::ofstream(Disk() / "d" / ".~storagesvc-d123456", std::ios::binary) << "partial"; }
    EXPECT_EQ(List("/d").payload, Listing(""));
    // The leftover has to go with the folder, since a directory that still holds a file can't be
    // removed by itself.
    EXPECT_EQ(Folder("07", "/", "d").status(), 0);
    EXPECT_FALSE(fs::exists(Disk() / "d"));
}

}  // namespace
}  // namespace storagetest
