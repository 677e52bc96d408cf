// Memory running out at every allocation in turn while replies are handled: the events raise
// nothing, the sinks hear of every request that completes, the request leaves the registry, and
// AddressSanitizer finds no leak. The program replaces the global allocation functions, so it is
// a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "PartFeeder.h"
#include "ReplyParts.h"
#include "service/CreVaduzorSvc.h"

namespace {

// Allocations left before the one that fails; negative while failures are off.
std::atomic<long> allocationsBeforeFailure{-1};
// Set when a planned failure strikes. A run that leaves it false made no more allocations than it
// was allowed.
std::atomic<bool> failed{false};

// Counts down and throws once. From 2, two allocations pass and the third finds 0, throws and
// leaves -1, which switches failures off again, so the code handling the error can allocate.
void* Allocate(std::size_t size) {
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc may answer a size of 0 with null, which would look like memory running out; operator
    // new has to return a block.
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

// Each form goes through malloc and free, so a block from one of these operators can be released
// by its matching delete, sized or not.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using reVaduzor::TaskId;
using testsupport::FirstPart;
using testsupport::Response;

// Keeps plain counters, so the sink allocates nothing itself and can't use up the planned failure.
class CountingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId, reVaduzor::IYmStorageDataCollection* results) override {
        ++results_;
        items_ += results->GetCount();
        return 0;
    }
    int results_ = 0;
    int items_ = 0;
};

// The fields stand in the order OnData takes them, with the part's bytes last.
struct Part {
    std::int32_t number;
    std::int32_t count;
    std::int32_t completes;
    std::string bytes;
};

const std::string kHeader = "<Status>0</Status><DiskID>2</DiskID><PathName>/d/</PathName>";

const struct {
    const char* name;
    int type;
    std::vector<Part> parts;
} kReplies[] = {
    {"three-part file", 2,
     {{1, 3, 0, FirstPart(Response(2, kHeader), "first,")},
      {2, 3, 0, "second,"},
      {3, 3, 1, "third"}}},
    {"folder listing", 1,
     {{1, 2, 0, FirstPart(Response(1, kHeader), "<Folder><FolderName>/d/a/</FolderName>")},
      {2, 2, 1, "<File>/d/b</File><File>/d/c</File></Folder>"}}},
};

// Repeats each reply with the failure one allocation later, on a fresh service each time, until a
// run gets through without one. If handling a reply takes N allocations, failAt goes from 0 to N.
TEST(AllocationFailure, EveryFailurePointLeavesTheServiceSound) {
    for (const auto& reply : kReplies) {
        bool exhausted = false;
        for (long failAt = 0; !exhausted; ++failAt) {
            SCOPED_TRACE(std::string(reply.name) + ", failing allocation " +
                         std::to_string(failAt));
            testsupport::PartFeeder commands;
            reVaduzor::CreVaduzorSvc svc;
            CountingSink sink;
            svc.Initialize("app", "u", "CN");
            svc.Advise(&sink);
            const TaskId id = reply.type == 1 ? svc.ListFolder(1, "/d/") : svc.GetFile(1, "/f", 0, 0);
            ASSERT_EQ(id, 77);

            failed = false;
            // The countdown runs on across the parts. With failAt 5 and a first part that
            // allocates three times, the second part starts at 2 and fails at its third
            // allocation.
            long countdown = failAt;
            for (const Part& part : reply.parts) {
                commands.task.part = part.bytes;  // the test's own allocations don't count
                allocationsBeforeFailure = countdown;
                EXPECT_NO_THROW(svc.OnData(id, part.number, part.count, part.completes));
                // Switches failures off before the test allocates again and keeps what is left.
                // After a failure that is -1, so the remaining parts run undisturbed.
                countdown = allocationsBeforeFailure.exchange(-1);
            }
            exhausted = !failed;

            EXPECT_EQ(sink.results_, 1) << "the completing event reaches the sink";
            EXPECT_EQ(svc.Cancel(id), 0) << "and the request has left the registry";
            // A run that lost an allocation may deliver fewer items, so the number is checked just
            // for the run in which nothing failed.
            if (exhausted) {
                EXPECT_EQ(sink.items_, reply.type == 1 ? 3 : 1) << "nothing failed: all items";
            }
            svc.Unadvise(&sink);
        }
    }
}

}  // namespace
