// Memory running out at every allocation in turn while replies are handled: the events raise
// nothing, the sinks hear of every request that completes, either whole or as the one item of a
// reply that could not be kept (never in part), the request leaves the registry, and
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
#include "WYCmdSvcErrors.h"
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

class CountingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId, reVaduzor::IYmStorageDataCollection* results) override {
        ++results_;
        items_ += results->GetCount();
        if (results->GetCount() > 0) {
            status_ = results->GetItem(0)->GetStatus();
            int length = 0;
            const unsigned char* data = results->GetItem(0)->GetData(&length);
            data_.clear();  // into room made ahead: the sink allocates nothing
            if (data) {
                data_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
            }
        }
        return 0;
    }
    int results_ = 0;
    int items_ = 0;
    int status_ = -1;
    std::string data_ = std::string(64, ' ');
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
    std::string data;  // the first item's, when the reply is kept
} kReplies[] = {
    {"three-part file", 2,
     {{1, 3, 0, FirstPart(Response(2, kHeader + "<Size>18</Size>"), "first,")},
      {2, 3, 0, "second,"},
      {3, 3, 1, "third"}},
     "first,second,third"},
    {"file whole in one part", 2,
     {{1, 1, 1, FirstPart(Response(2, kHeader + "<Size>5</Size>"), "whole")}},
     "whole"},
    {"folder listing", 1,
     {{1, 2, 0, FirstPart(Response(1, kHeader), "<Folder><FolderName>/d/a/</FolderName>")},
      {2, 2, 1, "<File>/d/b</File><File>/d/c</File></Folder>"}},
     ""},
};

TEST(AllocationFailure, EveryFailurePointLeavesTheServiceSound) {
    for (const auto& reply : kReplies) {
        bool exhausted = false;
        long failAt = 0;
        for (; !exhausted; ++failAt) {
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
            long countdown = failAt;
            for (const Part& part : reply.parts) {
                commands.task.part = part.bytes;  // the test's own allocations don't count
                allocationsBeforeFailure = countdown;
                EXPECT_NO_THROW(svc.OnData(id, part.number, part.count, part.completes));
                countdown = allocationsBeforeFailure.exchange(-1);
            }
            exhausted = !failed;

            EXPECT_EQ(sink.results_, 1) << "the completing event reaches the sink";
            EXPECT_EQ(svc.Cancel(id), 0) << "and the request has left the registry";
            const int items = reply.type == 1 ? 3 : 1;
            if (exhausted) {
                EXPECT_EQ(sink.items_, items) << "nothing failed: all items";
            }
            if (sink.status_ == 0) {
                EXPECT_EQ(sink.items_, items) << "a reply kept is kept whole";
                EXPECT_EQ(sink.data_, reply.data);
            } else {
                EXPECT_EQ(sink.status_, WYCmdSvr::kErrorOutOfMemory);
                EXPECT_EQ(sink.items_, 1) << "a reply not kept is one item";
                EXPECT_EQ(sink.data_, "");
            }
            svc.Unadvise(&sink);
        }
        EXPECT_GT(failAt, 1) << reply.name << ": the replacement allocator is the library's";
    }
}

}  // namespace
