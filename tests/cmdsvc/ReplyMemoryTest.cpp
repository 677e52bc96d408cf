// Memory for a reply's blocks running out at each reservation in turn: the task hands on its
// parts in order with nothing missing, and either the whole reply or, once a block could not be
// had, a prefix of it followed by one error, kErrorOutOfMemory. The program replaces the array
// allocation functions, which the task's blocks alone use, so it is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "CmdService.h"
#include "Support.h"
#include "WYCmdSvcErrors.h"

namespace {

// Array allocations left before the one that fails; negative while failures are off.
std::atomic<long> arraysBeforeFailure{-1};
std::atomic<bool> failed{false};

}  // namespace

void* operator new[](std::size_t size) {
    if (arraysBeforeFailure.load() >= 0 && arraysBeforeFailure.fetch_sub(1) == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using cmdsvctest::Event;
using cmdsvctest::WaitUntil;

std::string Reply(const std::string& size, std::size_t payload) {
    const std::string document =
        "<Response><Act>2</Act>" + (size.empty() ? "" : "<Size>" + size + "</Size>") +
        "</Response>";
    std::string reply(4, '\0');
    reply[0] = static_cast<char>(document.size());
    reply += document;
    for (std::size_t i = 0; i < payload; ++i) {
        reply.push_back(static_cast<char>('a' + i % 26));
    }
    return reply;
}

TEST(ReplyMemory, ABlockThatCantBeHadEndsTheReplyOutOfMemoryAfterAWholePrefix) {
    const struct {
        const char* name;
        std::string reply;
        const char* chunk;  // how many bytes the service writes at a time
        std::size_t partSize;  // more than the document's length, or its Size goes unread
    } cases[] = {
        {"parts of the part size", Reply("", 200), "7", 32},
        {"one block of the declared size", Reply("200", 200), "7", 64},
        // Beyond a block's first room where new[] commits all it takes: the block grows.
        {"a large block of the declared size", Reply("25165824", 25165824), "65536", 4096},
    };
    for (const auto& c : cases) {
        bool exhausted = false;
        for (long failAt = 0; !exhausted; ++failAt) {
            SCOPED_TRACE(std::string(c.name) + ", failing reservation " + std::to_string(failAt));
            wycmdsvc::Settings settings;
            settings.partSize = c.partSize;
            wycmdsvc::CmdService service(settings, 1);
            cmdsvctest::EchoService echo;
            cmdsvctest::RecordingSink sink;
            service.locals().Register("T", "Echo", &echo);
            service.AddEventSink(&sink);
            WYCmdSvr::IWYCmdTask* task = service.CreateTask();
            sink.Track(task);
            task->SetTargetName("T");
            task->SetServiceName("Echo");
            task->SetUserId(c.chunk);
            task->SetRequestData(reinterpret_cast<const unsigned char*>(c.reply.data()),
                                 static_cast<std::uint32_t>(c.reply.size()));
            failed = false;
            arraysBeforeFailure = failAt;
            ASSERT_EQ(task->Send(), 0);
            const std::int32_t id = task->GetTaskId();
            ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
            arraysBeforeFailure = -1;
            exhausted = !failed;

            const std::vector<Event> events = sink.Events(id);
            ASSERT_FALSE(events.empty());
            std::string joined;
            for (std::size_t k = 0; k + 1 < events.size(); ++k) {
                EXPECT_EQ(events[k].part, static_cast<std::int32_t>(k + 1)) << "in order";
                joined += events[k].bytes;
            }
            const Event& last = events.back();
            if (last.part == 0) {
                EXPECT_EQ(last.error, WYCmdSvr::kErrorOutOfMemory);
                EXPECT_EQ(c.reply.compare(0, joined.size(), joined), 0) << "a prefix, whole";
            } else {
                // Not EXPECT_EQ: its diff of two large strings takes minutes.
                EXPECT_TRUE(joined + last.bytes == c.reply)
                    << "nothing missing: " << joined.size() + last.bytes.size() << " bytes of "
                    << c.reply.size();
                EXPECT_EQ(last.completes, 1);
            }
            task->Stop();
            task->Release();
            service.RemoveEventSink(&sink);
            service.locals().Register("T", "Echo", nullptr);
            ASSERT_TRUE(WaitUntil([&] { return service.LiveTasks() == 0; }));
        }
    }
}

}  // namespace
