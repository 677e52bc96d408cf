// The largest file the store takes, stored and fetched whole by a host that has already used
// much of its address space: in a 32-bit process the file, the library's frame of it and the
// command service's copy must not all want room at once. Each byte that comes back is checked
// in place (a copy would need room of its own).
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "AddressSpace.h"
#include "NetworkDaemon.h"
#include "reVaduzor/reVaduzor.h"

namespace librarytest {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr int kDisk = 1;
constexpr const char* kApp = "revaduzor-tests";
// What the ballast leaves beyond two copies of the file, for the rest (threads' stacks, heaps:
// 30 to 50 MiB under Wine): less than a third copy of either file.
constexpr std::uint64_t kHeadroom = 192 * kMiB;
// What a request may take beyond two copies of its file.
constexpr std::uint64_t kBesideTheCopies = 96 * kMiB;

// The bytes at a position depend on the position, so a hole or a shift shows where it starts.
std::uint64_t Word(std::uint64_t index, std::uint64_t seed) {
    std::uint64_t z = index * 0x9E3779B97F4A7C15ull + seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Fill(unsigned char* bytes, std::size_t size, std::uint64_t seed) {
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = Word(at / 8, seed);
        std::memcpy(bytes + at, &word, size - at < 8 ? size - at : 8);
    }
}

// The offset of the first byte that differs from the pattern, or size when none does.
std::size_t FirstWrong(const unsigned char* bytes, std::size_t size, std::uint64_t seed) {
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = Word(at / 8, seed);
        const std::size_t n = size - at < 8 ? size - at : 8;
        if (std::memcmp(bytes + at, &word, n) != 0) {
            return at;
        }
    }
    return size;
}

struct Outcome {
    int items = 0;
    int status = -1;
    std::size_t length = 0;
    std::size_t firstWrong = 0;  // of the fetched bytes against the pattern
};

// Checks a fetch's bytes during OnResult, against the pattern of the seed it was told.
class CheckingSink final : public reVaduzor::IYmStorageSink {
public:
    void Expect(std::uint64_t seed) {
        std::lock_guard<std::mutex> hold(mutex_);
        seed_ = seed;
    }
    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override {
        Outcome outcome;
        outcome.items = results->GetCount();
        if (const reVaduzor::IYmStorageData* item = results->GetItem(0)) {
            outcome.status = item->GetStatus();
            int length = 0;
            const unsigned char* bytes = item->GetData(&length);
            outcome.length = bytes ? static_cast<std::size_t>(length) : 0;
            std::lock_guard<std::mutex> hold(mutex_);
            outcome.firstWrong = bytes ? FirstWrong(bytes, outcome.length, seed_) : 0;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        outcomes_[id] = outcome;
        arrived_.notify_all();
        return 0;
    }
    bool Await(reVaduzor::TaskId id, Outcome& outcome) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!arrived_.wait_for(hold, std::chrono::minutes(3),
                               [&] { return outcomes_.count(id) != 0; })) {
            return false;
        }
        outcome = outcomes_[id];
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<reVaduzor::TaskId, Outcome> outcomes_;
    std::uint64_t seed_ = 0;
};

class LargeFile : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string user = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : user) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '-';
            }
        }
        UseKeyOf(kApp, user);
        storage_ = reVaduzor::reVaduzorGetSvc();
        ASSERT_NE(storage_, nullptr);
        ASSERT_TRUE(storage_->Initialize(kApp, user, "CN"));
        ASSERT_TRUE(storage_->Advise(&sink_));
    }
    void TearDown() override {
        if (storage_) {
            storage_->Unadvise(&sink_);
        }
        reVaduzor::reVaduzorSvcFini();
    }

    reVaduzor::TaskId Put(const std::string& path, const unsigned char* bytes, std::size_t size) {
        return storage_->PutFile(kDisk, path, "", 0, "", 120000, bytes,
                                 static_cast<std::uint32_t>(size));
    }
    // The request's outcome; the finished task goes at once, with whatever it still holds.
    Outcome Await(reVaduzor::TaskId id) {
        Outcome outcome;
        EXPECT_TRUE(sink_.Await(id, outcome)) << "no result for task " << id;
        storage_->Cancel(id);
        return outcome;
    }

    reVaduzor::IYmStorage* storage_ = nullptr;
    CheckingSink sink_;
};

std::string Figure(std::uint64_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

// The file's size in MiB. Each size runs in a process of its own (see CMakeLists.txt): what
// one leaves behind splits the address space another needs in one piece.
class LargeFileOfSize : public LargeFile, public ::testing::WithParamInterface<int> {};

TEST_P(LargeFileOfSize, ComesBackWholeWithRoomForTwoCopiesOfItLeft) {
    const std::uint64_t size = static_cast<std::uint64_t>(GetParam()) * kMiB;
    const std::uint64_t seed = size;
    const std::string path = "/large-" + std::to_string(GetParam()) + ".bin";
    const Ballast ballast(2 * size + kHeadroom);
    if (AddressSpaceIsBounded()) {
        ASSERT_GT(ballast.Reserved(), 0u) << "no room for two copies in one piece";
    }
    const std::uint64_t before = UsedAddressSpace();
    Outcome put;
    std::uint64_t putPeak = 0;
    {
        std::unique_ptr<unsigned char[]> file(new (std::nothrow)
                                                  unsigned char[static_cast<std::size_t>(size)]);
        ASSERT_NE(file, nullptr);
        Fill(file.get(), static_cast<std::size_t>(size), seed);
        const PeakUse peak;
        const reVaduzor::TaskId id = Put(path, file.get(), static_cast<std::size_t>(size));
        file.reset();  // as a host lets go of its bytes once the request is sent
        ASSERT_GT(id, 0) << "the put was not sent";
        put = Await(id);
        putPeak = peak.Highest();
    }
    EXPECT_EQ(put.status, 0);
    sink_.Expect(seed);
    Outcome got;
    std::uint64_t getPeak = 0;
    {
        const PeakUse peak;
        const reVaduzor::TaskId id = storage_->GetFile(kDisk, path, 0, 120000);
        ASSERT_GT(id, 0) << "the fetch was not sent";
        got = Await(id);
        getPeak = peak.Highest();
    }
    EXPECT_EQ(got.items, 1);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.length, size);
    EXPECT_EQ(got.firstWrong, got.length) << "the fetched bytes differ from offset "
                                          << got.firstWrong;
    std::printf("%s: ballast %s, in use before %s, at the highest during the put %s (+%s), "
                "during the fetch %s (+%s)\n",
                Figure(size).c_str(), Figure(ballast.Reserved()).c_str(),
                Figure(before).c_str(), Figure(putPeak).c_str(),
                Figure(putPeak - before).c_str(), Figure(getPeak).c_str(),
                Figure(getPeak - before).c_str());
    if (AddressSpaceIsBounded()) {
        // The host's file and one copy: its frame, then the command service's view of it.
        EXPECT_LE(putPeak - before, 2 * size + kBesideTheCopies);
        EXPECT_LE(getPeak - before, 2 * size + kBesideTheCopies);
    }
    Await(storage_->FileAct04(kDisk, path, 0));  // deleted: the store keeps no large file
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFileOfSize, ::testing::Values(300, 512),
                         [](const ::testing::TestParamInfo<int>& size) {
                             return "MiB" + std::to_string(size.param);
                         });

// A put that can't have room for its frame is not sent, and takes nothing with it: once the
// room is back, the same put goes through.
TEST_F(LargeFile, PutWithNoRoomForItsFrameIsNotSentAndTheNextOneIs) {
    if (!AddressSpaceIsBounded()) {
        GTEST_SKIP() << "a 64-bit address space does not run out";
    }
    const std::size_t size = static_cast<std::size_t>(300 * kMiB);
    std::unique_ptr<unsigned char[]> file(new (std::nothrow) unsigned char[size]);
    ASSERT_NE(file, nullptr);
    Fill(file.get(), size, 7);
    {
        const Ballast ballast(size / 2);
        std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[size]);
        ASSERT_EQ(frame, nullptr) << "the ballast left room for the frame";
        EXPECT_EQ(Put("/no-room.bin", file.get(), size), 0);
    }
    const reVaduzor::TaskId id = Put("/no-room.bin", file.get(), size);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Await(id).status, 0);
    Await(storage_->FileAct04(kDisk, "/no-room.bin", 0));
}

}  // namespace
}  // namespace librarytest
