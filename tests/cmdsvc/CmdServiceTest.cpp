/*
 * Exercises the command service the way a host does: create a task, fill it in, send it, then
 * compare the events a recording sink saw with the exact parts or error expected. The fixture owns
 * the service and the tasks, and Make has to run before Prepare or Send. Replies arrive on the
 * service's own threads, so tests wait for the sink to report a task's end before reading its
 * events. In those events, parts count from 1 and part 0 carries an error. Where timing matters,
 * gates hold a service or a sink at a known point. Finish ends all tasks and destroys the service,
 * after which nothing more can arrive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CmdService.h"
#include "Support.h"
#include "WYCmdSvcErrors.h"

namespace {

using cmdsvctest::EchoService;
using cmdsvctest::Event;
using cmdsvctest::Gate;
using cmdsvctest::RecordingSink;
using cmdsvctest::ScriptedService;
using cmdsvctest::WaitUntil;
using wycmdsvc::CmdService;
using wycmdsvc::Settings;
using WYCmdSvr::IWYCmdTask;

// Small parts let replies of a few bytes span several parts. Tests that need a request to wait in
// the queue pass one thread, so that a single blocked service occupies the only worker.
Settings SmallParts(std::size_t partSize = 16, int threads = 4) {
    Settings settings;
    settings.partSize = partSize;
    settings.threads = threads;
    return settings;
}

// The alphabet repeats every 26 bytes, which is no multiple of the part sizes used here, so lost,
// repeated or swapped parts change the joined text. Bytes(28), for example, ends in "ab" after the
// first "z".
std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// A service with an echo service at "T"/"Echo", one recording sink, and the tasks a test
// made, stopped and released at the end.
class CmdServiceTest : public ::testing::Test {
protected:
    // Each service of a test numbers its tasks apart, so the sink's records never mix.
    void Make(const Settings& settings = SmallParts()) {
        // The second argument is the id of the first task. Assigning here destroys an earlier
        // service, so a test that calls Make again runs Finish first, while the old tasks can
        // still be released.
        service = std::make_unique<CmdService>(settings, firstId);
        firstId += 100000;
        service->locals().Register("T", "Echo", &echo);
        service->AddEventSink(&sink);
    }

    // The expectation on Send does not end the test, so the task is returned even when sending
    // failed. Tests that must stop at that point call Prepare and assert on Send themselves.
    IWYCmdTask* Send(const std::string& request, const std::string& userId = "",
                     int timeout = 60000, const std::string& target = "T",
                     const std::string& name = "Echo") {
        IWYCmdTask* task = Prepare(request, userId, timeout, target, name);
        EXPECT_EQ(task->Send(), 0);
        return task;
    }

    // Builds a task without sending it. It is put in the task list, so Finish will release it; a
    // test that releases a task itself must take it off the list, or it would be released twice.
    IWYCmdTask* Prepare(const std::string& request, const std::string& userId = "",
                        int timeout = 60000, const std::string& target = "T",
                        const std::string& name = "Echo") {
        IWYCmdTask* task = service->CreateTask();
        tasks.push_back(task);
        // The sink learns of the task before it can be sent, so that even its first event finds it
        // tracked.
        sink.Track(task);
        task->SetTargetName(target);
        task->SetServiceName(name);
        task->SetUserId(userId);
        task->SetParameter("");
        task->SetMode(0);
        task->SetTimeout(timeout);
        // The data is set last because a service that keeps requests is asked while the task is
        // being prepared, and it is found by target and service name and given the user id. Set
        // earlier, the data would be offered with those still unset.
        task->SetRequestData(reinterpret_cast<const unsigned char*>(request.data()),
                             static_cast<std::uint32_t>(request.size()));
        return task;
    }

    // Ends every task and joins the service's threads, so that what the sink saw is final.
    void Finish() {
        // Stop comes before Release so that an unfinished request ends instead of running on.
        // After an explicit Finish the list is empty and the service null, which makes the second
        // call from TearDown do nothing.
        for (IWYCmdTask* task : tasks) {
            task->Stop();
            task->Release();
        }
        tasks.clear();
        if (service) {
            service->RemoveEventSink(&sink);
            service->locals().Register("T", "Echo", nullptr);
            // A request or delivery still running keeps its task alive after the host's Release,
            // so the count may reach zero only a little later. The service is destroyed after
            // that.
            EXPECT_TRUE(WaitUntil([this] { return service->LiveTasks() == 0; }));
            service.reset();
        }
    }

    // A test's local variables are already destroyed when this runs. A service or sink that lives
    // in the test body therefore has to be unregistered, or Finish called, before the body ends.
    void TearDown() override { Finish(); }

    EchoService echo;
    RecordingSink sink;
    // Declared after the echo service and the sink, so it is destroyed before them; it holds the
    // addresses of both.
    std::unique_ptr<CmdService> service;
    // Tasks the test still has to release. Each entry stands for one Release owed by Finish.
    std::vector<IWYCmdTask*> tasks;
    std::int32_t firstId = 1;
};

// --- reply parts ---

TEST_F(CmdServiceTest, RepliesAreCutAtThePartSizeWithTheCountAndFlagEndingOnTheLastPart) {
    const std::size_t P = 16;
    // The sizes sit on and around the part boundary: empty, one byte, one below, exactly one part,
    // one above, three full parts, and three parts with a remainder of 5.
    const std::size_t sizes[] = {0, 1, P - 1, P, P + 1, 3 * P, 3 * P + 5};
    const char* writes[] = {"", "1", "5", "16", "17"};  // how the service writes its reply
    Make(SmallParts(P));
    for (const std::size_t size : sizes) {
        for (const char* write : writes) {
            SCOPED_TRACE("size " + std::to_string(size) + ", writes of '" + write + "'");
            const std::string reply = Bytes(size);
            // The write size travels in the user id, which the echo service takes as its
            // instruction for cutting up its writes. How the reply is written must not change how
            // it is delivered.
            IWYCmdTask* task = Send(reply, write);
            const std::int32_t id = task->GetTaskId();
            ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));

            const std::vector<Event> events = sink.Events(id);
            // Rounds up: 17 bytes give (17 + 15) / 16 = 2 parts, 16 bytes give 1, and 53 bytes
            // give 4. An empty reply still yields one part, since the host has to hear that the
            // task completed.
            const std::size_t parts = size == 0 ? 1 : (size + P - 1) / P;
            ASSERT_EQ(events.size(), parts);
            std::string joined;
            for (std::size_t k = 1; k <= parts; ++k) {
                const Event& e = events[k - 1];
                const bool last = k == parts;
                EXPECT_EQ(e.part, static_cast<std::int32_t>(k));
                // Before the last part the total is not known, so the count only promises one more
                // than the current part. A reply of 53 bytes in parts of 16 reports the counts 2,
                // 3, 4 and 4.
                EXPECT_EQ(e.count, static_cast<std::int32_t>(last ? k : k + 1));
                EXPECT_EQ(e.completes, last ? 1 : 0);
                if (!last) {
                    EXPECT_EQ(e.bytes.size(), P);
                }
                joined += e.bytes;
            }
            EXPECT_EQ(joined, reply);
        }
    }
    EXPECT_EQ(sink.overlaps(), 0);
}

TEST_F(CmdServiceTest, ThePartSizeIs64KiBUnlessSet) {
    Make(Settings{});
    // Two full parts of 65536 bytes and one byte over, 131073 in all, so a different default size
    // would change either the number of parts or their lengths.
    const std::string reply = Bytes(2 * 65536 + 1);
    const std::int32_t id = Send(reply)->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    const std::vector<Event> events = sink.Events(id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes.size(), 65536u);
    EXPECT_EQ(events[1].bytes.size(), 65536u);
    EXPECT_EQ(events[2].bytes.size(), 1u);
}

TEST_F(CmdServiceTest, PartsOfOneTaskNeverOverlapWhileTasksRunSideBySide) {
    Make(SmallParts(4, 8));
    // Yielding inside the event gives other threads a chance to run while a delivery is in
    // progress, which makes an overlap within one task more likely to show. It is set before the
    // first Send, when no event can be reading it.
    sink.onEvent = [](const Event&) { std::this_thread::yield(); };
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 40; ++i) {
        // Each reply of 64 bytes makes 16 parts of 4. Writes of 3 bytes do not line up with the
        // parts, so parts are put together from pieces of several writes.
        ids.push_back(Send(Bytes(64), "3")->GetTaskId());
    }
    for (const std::int32_t id : ids) {
        ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
        const std::vector<Event> events = sink.Events(id);
        ASSERT_EQ(events.size(), 16u);
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_EQ(events[k].part, static_cast<std::int32_t>(k + 1));
        }
    }
    EXPECT_EQ(sink.overlaps(), 0);
}

// GetReplyData hands out only the part being delivered: with 1 its block itself, once, a NUL
// after its bytes; with another flag a copy per call.
TEST_F(CmdServiceTest, ReplyDataIsThePartBeingDeliveredHandedOverOnceOrCopied) {
    Make(SmallParts(4));
    std::mutex mutex;
    std::vector<std::string> seen;
    // Prepared but not sent, because the event handler below uses this pointer; it has to be set
    // before the first event can come.
    IWYCmdTask* task = Prepare("abcdefgh");
    sink.onEvent = [&](const Event& e) {
        // Part 0 is an error event and has no data to fetch.
        if (e.part == 0) {
            return;
        }
        unsigned char* copy = nullptr;
        unsigned char* second = nullptr;
        unsigned char* taken = nullptr;
        // These start as a non-null pointer with length 7, so the checks below show that a refused
        // call resets both outputs and does not merely leave them alone.
        unsigned char* again = reinterpret_cast<unsigned char*>(&mutex);
        unsigned char* other = reinterpret_cast<unsigned char*>(&mutex);
        std::int32_t copyLength = 0, secondLength = 0, takenLength = 0, againLength = 7,
                     otherLength = 7;
        EXPECT_EQ(task->GetReplyData(e.part, &copy, &copyLength, 0), 0);
        EXPECT_EQ(task->GetReplyData(e.part, &second, &secondLength, 0), 0);
        EXPECT_NE(copy, second);
        // Both copies are fetched before this call, because flag 1 gives the block away: from here
        // on the same part is refused.
        EXPECT_EQ(task->GetReplyData(e.part, &taken, &takenLength, 1), 0);
        EXPECT_NE(task->GetReplyData(e.part, &again, &againLength, 1), 0);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(againLength, 0);
        // The following part cannot be fetched ahead of its own delivery, nor a part past the end.
        EXPECT_NE(task->GetReplyData(e.part + 1, &other, &otherLength, 1), 0);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(otherLength, 0);
        const auto text = [](unsigned char* bytes, std::int32_t length) {
            return std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
        };
        std::lock_guard<std::mutex> hold(mutex);
        seen.push_back(text(taken, takenLength));
        EXPECT_EQ(taken[takenLength], 0);
        EXPECT_EQ(text(copy, copyLength), seen.back());
        EXPECT_EQ(text(second, secondLength), seen.back());
        // The caller owns all three blocks, the two copies and the one handed over, and frees them
        // with the array form of delete.
        delete[] copy;
        delete[] second;
        delete[] taken;
    };
    ASSERT_EQ(task->Send(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(task->GetTaskId()); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"abcd", "efgh"}));

    // Once delivered, a part is gone.
    unsigned char* late = nullptr;
    std::int32_t lateLength = 0;
    EXPECT_NE(task->GetReplyData(2, &late, &lateLength, 1), 0);
    EXPECT_EQ(late, nullptr);
}

// A storage reply that declares its payload's Size: 4-byte length, document, payload.
std::string SizedReply(std::size_t declared, std::size_t payload, int act = 2) {
    // With act 2 the size describes the payload that follows, and the reply is treated as
    // declared. With act 1, as in the reply to a store, the same element does not make it so.
    const std::string document = "<Response><Act>" + std::to_string(act) + "</Act><Size>" +
                                 std::to_string(declared) + "</Size></Response>";
    std::string reply(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The length is written low byte first. For act 2 and a size of 300 the document has 49
        // characters, so the prefix is 49, 0, 0, 0 and the whole head takes 53 bytes.
        reply[static_cast<std::size_t>(i)] = static_cast<char>(document.size() >> (8 * i) & 0xff);
    }
    return reply + document + Bytes(payload);
}

// A reply that declares its length comes whole in one part of that length, whatever the part
// size and however it was written, once its document fits in a part; bytes beyond the
// declaration follow in parts.
TEST_F(CmdServiceTest, AReplyThatDeclaresItsSizeComesInOnePartOfThatSize) {
    // Large enough for the longest head used here: with the ten digits of 1 << 30 the document has
    // 56 characters, so 60 bytes with its prefix. The declared size can only be honoured once the
    // document is complete within a part.
    const std::size_t P = 128;
    struct Case {
        const char* name;
        std::size_t declared;
        std::size_t payload;
        // Their sizes, the head's 4 + L bytes not counted; none for a reply that ends short
        // of its declaration, which fails as cut short, with no part.
        std::vector<std::size_t> parts;
    };
    const Case cases[] = {
        {"as declared", 3 * P, 3 * P, {3 * P}},
        {"nothing", 0, 0, {0}},
        {"shorter than declared", 3 * P, 30, {}},
        {"longer than declared", 3 * P, 4 * P + 3, {3 * P, P, 3}},
        {"a lie far above the part size", 1u << 30, 5, {}},
    };
    // Single bytes and groups of seven split the length prefix and the document across writes; the
    // last value exceeds each reply in the table.
    const char* writes[] = {"1", "7", "100000"};
    Make(SmallParts(P));
    for (const Case& c : cases) {
        for (const char* write : writes) {
            SCOPED_TRACE(std::string(c.name) + ", writes of " + write);
            const std::string reply = SizedReply(c.declared, c.payload);
            const std::size_t head = reply.size() - c.payload;
            const std::int32_t id = Send(reply, write)->GetTaskId();
            ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
            const std::vector<Event> events = sink.Events(id);
            // A reply that ends short of its declaration yields nothing but the error, even though
            // bytes had been written. The host never receives a block that is only partly filled.
            if (c.parts.empty()) {
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].part, 0);
                EXPECT_EQ(events[0].error, WYCmdSvr::kErrorReplyCutShort);
                continue;
            }
            ASSERT_EQ(events.size(), c.parts.size());
            std::string joined;
            for (std::size_t k = 0; k < events.size(); ++k) {
                // The head travels in front of the declared payload within the first part. For the
                // reply that is too long, the parts are 53 + 384, then 128, then 3 bytes.
                EXPECT_EQ(events[k].bytes.size(), c.parts[k] + (k == 0 ? head : 0));
                EXPECT_EQ(events[k].completes, k + 1 == events.size() ? 1 : 0);
                joined += events[k].bytes;
            }
            EXPECT_EQ(joined, reply);
        }
    }
    // A store's reply repeats the stored size with nothing after it: cut as any other.
    const std::string stored = SizedReply(1u << 30, 3 * P, 1);
    const std::int32_t id = Send(stored, "7")->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    const std::vector<Event> events = sink.Events(id);
    // The head is 60 bytes and the payload 384, so 444 bytes give (444 + 127) / 128 = 4 parts. Had
    // the size been believed, the reply would have failed as cut short.
    ASSERT_EQ(events.size(), (stored.size() + P - 1) / P);
    EXPECT_EQ(events[0].bytes.size(), P);
}

// A service may ask for all the room of a declared reply at once and fill it as it likes; the
// task's own page filling, which writes into the block too, never runs beside it.
TEST_F(CmdServiceTest, RoomForTheRestIsTheWholeDeclaredBlockAtOnce) {
    struct Case {
        const char* name;
        std::string reply;
        bool offered;
    };
    const Case cases[] = {
        {"a large block", SizedReply(std::size_t{20} << 20, std::size_t{20} << 20), true},
        {"a small block", SizedReply(300, 300), true},
        {"a reply of no declared size", SizedReply(300, 300, 1), false},
    };
    bool offered = false;
    ScriptedService filling([&offered](const std::string& reply, WYCmdSvr::LocalReply& out) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(reply.data());
        // Two bytes of the length prefix are enough, as the documents built here are far shorter
        // than 65536 bytes.
        const std::size_t head = 4 + (bytes[0] | std::size_t{bytes[1]} << 8);
        // The head has to be written before room is asked for, because the declared size is known
        // only from its document.
        out.Write(bytes, head);
        std::size_t room = 0;
        unsigned char* into = out.RoomForRest(room);
        offered = into != nullptr;
        // Null means that there is no declared block to fill, and the rest goes through ordinary
        // writes. The third case takes this path.
        if (!into) {
            out.Write(bytes + head, reply.size() - head);
            return;
        }
        // Filled from the end first, as a reader on several threads might.
        const std::size_t rest = std::min(room, reply.size() - head);
        std::memcpy(into + rest / 2, bytes + head + rest / 2, rest - rest / 2);
        std::memcpy(into, bytes + head, rest / 2);
        // Bytes placed directly in the block count only once they are reported here. All of them
        // are in place by then, both halves, whichever was copied first.
        out.Filled(rest);
    });
    Make(SmallParts(128));
    service->locals().Register("T", "Fills", &filling);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t id = Send(c.reply, "", 60000, "T", "Fills")->GetTaskId();
        ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
        EXPECT_EQ(offered, c.offered);
        std::string joined;
        for (const Event& event : sink.Events(id)) {
            joined += event.bytes;
        }
        // Compared as a plain condition so that a mismatch prints the length and not 20 MiB of
        // text.
        EXPECT_TRUE(joined == c.reply) << joined.size();
        if (c.offered) {
            EXPECT_EQ(sink.Events(id).size(), 1u);
        }
    }
    service->locals().Register("T", "Fills", nullptr);
}

TEST_F(CmdServiceTest, RequestDataIsCopiedAndSettersAfterSendAreRefused) {
    Make();
    std::string request = "hello";
    IWYCmdTask* task = Prepare(request);
    // Overwrites the caller's buffer after the data was set and before sending. The echoed "hello"
    // proves that the task does not read the buffer again.
    request.assign("XXXXX");
    ASSERT_EQ(task->Send(), 0);
    // Once sent, a task refuses changes and a second Send with -1, regardless of how far the
    // request has got.
    EXPECT_EQ(task->SetTargetName("elsewhere"), -1);
    EXPECT_EQ(task->Send(), -1);
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(task->GetTaskId()); }));
    EXPECT_EQ(sink.Events(task->GetTaskId()).at(0).bytes, "hello");
}

// --- requests a local service keeps itself ---

// Keeps each request as a string of its own (or declines, or throws, as told) and answers
// what it kept with "kept:" before it; counts the kept requests that were destroyed.
class KeepingService final : public WYCmdSvr::LocalService {
public:
    enum class Keeps { yes, no, throws };
    explicit KeepingService(Keeps keeps) : keeps_(keeps) {}

    // The counter is shared and not a plain reference, so a kept request can still count its own
    // destruction if it outlives the service that made it.
    struct Kept final : WYCmdSvr::KeptRequest {
        Kept(std::string kept, std::shared_ptr<std::atomic<int>> counter)
            : bytes(std::move(kept)), gone(std::move(counter)) {}
        ~Kept() override { ++*gone; }
        std::string bytes;
        std::shared_ptr<std::atomic<int>> gone;
    };

    // Serves the requests that were not kept. It echoes without the "kept:" prefix, so the reply
    // alone shows which of the two paths was taken.
    void Handle(const std::string&, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        reply.Write(request, length);
    }
    std::unique_ptr<WYCmdSvr::KeptRequest> Keep(const std::string& userId,
                                                const unsigned char* request,
                                                std::size_t length) override {
        if (keeps_ == Keeps::throws) {
            throw std::runtime_error("cannot keep");
        }
        if (keeps_ == Keeps::no) {
            return nullptr;
        }
        keptFor = userId;
        return std::make_unique<Kept>(std::string(reinterpret_cast<const char*>(request), length),
                                      gone);
    }
    void HandleKept(const std::string&, WYCmdSvr::KeptRequest& kept,
                    WYCmdSvr::LocalReply& reply) override {
        // The cast relies on the request having come from this class's own Keep. A kept request
        // must therefore never be handed to a service other than its keeper.
        const std::string answer = "kept:" + static_cast<Kept&>(kept).bytes;
        reply.Write(reinterpret_cast<const unsigned char*>(answer.data()), answer.size());
    }

    std::string keptFor;
    const std::shared_ptr<std::atomic<int>> gone = std::make_shared<std::atomic<int>>(0);

private:
    const Keeps keeps_;
};

TEST_F(CmdServiceTest, ARequestAServiceKeepsIsAnsweredFromWhatItKeptElseFromTheTasksCopy) {
    struct Case {
        const char* what;
        KeepingService::Keeps keeps;
        const char* reply;
    };
    const Case cases[] = {
        {"kept", KeepingService::Keeps::yes, "kept:hello"},
        {"declined", KeepingService::Keeps::no, "hello"},
        {"keeping throws", KeepingService::Keeps::throws, "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A part of 1024 bytes holds each whole answer, so the first event can be compared with
        // the full text.
        Make(SmallParts(1024));
        KeepingService keeping(c.keeps);
        service->locals().Register("T", "Keeps", &keeping);
        std::string request = "hello";
        IWYCmdTask* task = Prepare(request, "user", 60000, "T", "Keeps");
        request.assign("XXXXX");
        ASSERT_EQ(task->Send(), 0);
        ASSERT_TRUE(WaitUntil([&] { return sink.Ended(task->GetTaskId()); }));
        EXPECT_EQ(sink.Events(task->GetTaskId()).at(0).bytes, c.reply);
        // Runs inside the loop because the keeping service dies at the end of each round. It also
        // frees the task, and with it the kept request, before the counter is checked.
        Finish();
        if (c.keeps == KeepingService::Keeps::yes) {
            EXPECT_EQ(keeping.keptFor, "user");
            EXPECT_EQ(*keeping.gone, 1);
        }
    }
}

TEST_F(CmdServiceTest, AKeptRequestIsDroppedUnansweredUnlessItsKeeperIsStillRegistered) {
    Make();
    KeepingService keeping(KeepingService::Keeps::yes);
    KeepingService successor(KeepingService::Keeps::yes);
    service->locals().Register("T", "Keeps", &keeping);

    IWYCmdTask* released = Prepare("never sent", "", 60000, "T", "Keeps");
    // The request was kept during Prepare, so releasing the unsent task has to destroy it. With no
    // request running there is nothing to wait for, and the count is checked right away.
    released->Release();
    tasks.erase(std::find(tasks.begin(), tasks.end(), released));
    EXPECT_EQ(*keeping.gone, 1);

    IWYCmdTask* orphan = Prepare("orphan", "", 60000, "T", "Keeps");
    // The name now belongs to another keeper of the same class. The orphan is neither passed to it
    // nor answered by the old one; it fails as if no such service existed.
    service->locals().Register("T", "Keeps", &successor);
    ASSERT_EQ(orphan->Send(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(orphan->GetTaskId()); }));
    const std::vector<Event> events = sink.Events(orphan->GetTaskId());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, WYCmdSvr::kErrorNoSuchService);
    Finish();
    EXPECT_EQ(*keeping.gone, 2);
}

// --- failures: one OnDataError and nothing after it ---

class ThrowingService final : public WYCmdSvr::LocalService {
public:
    void Handle(const std::string&, const unsigned char*, std::size_t,
                WYCmdSvr::LocalReply&) override {
        // An exception leaving Handle must not escape the worker thread. It reaches the host as a
        // lost connection.
        throw std::runtime_error("broken");
    }
};

TEST_F(CmdServiceTest, FailuresEndWithOneErrorOfTheirCodeAndNoPart) {
    struct Case {
        const char* what;
        const char* route;
        const char* target;
        const char* service;
        std::int32_t code;
    };
    const Case cases[] = {
        {"unknown target", "inprocess", "Nowhere", "Echo", WYCmdSvr::kErrorNoSuchService},
        {"unknown service", "inprocess", "T", "Nothing", WYCmdSvr::kErrorNoSuchService},
        {"service throws", "inprocess", "T", "Throws", WYCmdSvr::kErrorConnectionLost},
        {"unknown route", "carrier-pigeon", "T", "Echo", WYCmdSvr::kErrorSettings},
    };
    ThrowingService throwing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = SmallParts();
        settings.route = c.route;
        // Even with an unknown route the service can be built and Send returns 0. The failure
        // arrives as an event, as it does for the other cases.
        Make(settings);
        service->locals().Register("T", "Throws", &throwing);
        const std::int32_t id = Send("request", "", 60000, c.target, c.service)->GetTaskId();
        ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
        service->locals().Register("T", "Throws", nullptr);
        Finish();  // joins the threads: nothing can come later

        const std::vector<Event> events = sink.Events(id);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].part, 0);
        EXPECT_EQ(events[0].error, c.code);
        EXPECT_EQ(events[0].reserved, 0);
    }
}

TEST_F(CmdServiceTest, SettingsWithAnErrorFailEveryRequest) {
    Settings settings = SmallParts();
    settings.error = "line 1: unknown key 'x'";
    // The error in the settings does not prevent construction or sending either. The echo service
    // is registered and could have answered, so the failure comes from the settings alone.
    Make(settings);
    const std::int32_t id = Send("request")->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    EXPECT_EQ(sink.Events(id).at(0).error, WYCmdSvr::kErrorSettings);
}

// --- time-outs ---

// The service has sent one part and goes on writing until told to stop.
TEST_F(CmdServiceTest, ATimeOutAfterAPartEndsWithOneErrorAndTheServiceIsToldToStop) {
    Make(SmallParts(4));
    std::atomic<bool> refused{false};
    ScriptedService slow([&](const std::string&, WYCmdSvr::LocalReply& reply) {
        const unsigned char bytes[] = "abcdefgh";
        reply.Write(bytes, 5);  // part 1 goes out, a byte of part 2 waits
        // A write of no bytes adds nothing to the reply and only asks whether the task still wants
        // one. It returns false once the time-out has ended the task, which ends the loop.
        while (reply.Write(bytes, 0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        refused = true;
    });
    service->locals().Register("T", "Slow", &slow);
    // Long enough for part 1 to go out first on a loaded machine.
    const std::int32_t id = Send("", "", 1500, "T", "Slow")->GetTaskId();
    // The error may still be on its way when the service already hears of the end.
    ASSERT_TRUE(WaitUntil([&] { return refused.load() && sink.Ended(id); }));
    service->locals().Register("T", "Slow", nullptr);
    Finish();

    const std::vector<Event> events = sink.Events(id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].part, 1);
    // The waiting fifth byte showed that part 1 was not the last, so its count promised a second
    // part. The time-out error comes in place of that part.
    EXPECT_EQ(events[0].count, 2);
    EXPECT_EQ(events[1].part, 0);
    EXPECT_EQ(events[1].error, WYCmdSvr::kErrorTimeout);
}

// The service ignores everything until the test lets it go: the time-out still comes.
TEST_F(CmdServiceTest, ATimeOutComesWhileTheServiceIsStillBusy) {
    Make();
    Gate release;
    std::atomic<bool> writeRefused{false};
    ScriptedService stuck([&](const std::string&, WYCmdSvr::LocalReply& reply) {
        release.Wait();
        const unsigned char byte = 'x';
        // The reply object can still be used after the task has ended; the write is refused, and
        // nothing of it reaches the sink.
        writeRefused = !reply.Write(&byte, 1);
    });
    service->locals().Register("T", "Stuck", &stuck);
    const std::int32_t id = Send("", "", 50, "T", "Stuck")->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
    release.Open();
    // The handler uses variables of this test, so it has to have returned before the test leaves
    // them behind.
    ASSERT_TRUE(WaitUntil([&] { return stuck.finished.load() == 1; }));
    service->locals().Register("T", "Stuck", nullptr);
    Finish();

    EXPECT_TRUE(writeRefused);
    const std::vector<Event> events = sink.Events(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, WYCmdSvr::kErrorTimeout);
}

// The time-out counts from Send, also while the request waits for a worker.
TEST_F(CmdServiceTest, ARequestWaitingForAWorkerTimesOut) {
    Make(SmallParts(16, 1));
    Gate release;
    ScriptedService stuck([&](const std::string&, WYCmdSvr::LocalReply&) { release.Wait(); });
    service->locals().Register("T", "Stuck", &stuck);
    const std::int32_t busy = Send("", "", 60000, "T", "Stuck")->GetTaskId();
    // The only worker is held by the first request and the gate is still closed, so this error has
    // to be delivered by some other thread.
    const std::int32_t waiting = Send("queued", "", 50)->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(waiting); }));
    release.Open();
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(busy); }));
    service->locals().Register("T", "Stuck", nullptr);
    Finish();

    const std::vector<Event> events = sink.Events(waiting);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, WYCmdSvr::kErrorTimeout);
}

// --- Stop and Release ---

TEST_F(CmdServiceTest, StopDuringADeliveryReturnsAtOnceAndNoEventFollows) {
    Make(SmallParts(4));
    Gate inside, release;
    std::atomic<bool> stopReturned{false};
    std::atomic<int> eventsAfterStop{0};
    // The flag is read on entry, so the delivery already in progress when Stop is called is not
    // counted. Only an event that begins after Stop has returned would be.
    sink.onEvent = [&](const Event& e) {
        if (stopReturned) {
            ++eventsAfterStop;
        }
        if (e.part == 1) {
            inside.Open();
            release.Wait();
        }
    };
    // Twelve bytes make three parts, so two more would follow if Stop did not hold them back.
    IWYCmdTask* task = Send(Bytes(12));
    const std::int32_t id = task->GetTaskId();
    inside.Wait();
    EXPECT_EQ(task->Stop(), 0);  // while the sink is blocked in part 1
    stopReturned = true;
    release.Open();
    Finish();

    EXPECT_EQ(eventsAfterStop.load(), 0);
    EXPECT_EQ(sink.Events(id).size(), 1u);
}

TEST_F(CmdServiceTest, ATaskStoppedBeforeItRunsGetsNoEvent) {
    Make(SmallParts(16, 1));
    Gate release;
    ScriptedService stuck([&](const std::string&, WYCmdSvr::LocalReply&) { release.Wait(); });
    service->locals().Register("T", "Stuck", &stuck);
    Send("", "", 60000, "T", "Stuck");
    // The single worker is stuck in the request before this one, so this task is stopped while it
    // is still queued.
    IWYCmdTask* queued = Send("never");
    queued->Stop();
    release.Open();
    service->locals().Register("T", "Stuck", nullptr);
    // Read before Finish, which releases the task and leaves the pointer unusable.
    const std::int32_t id = queued->GetTaskId();
    Finish();
    EXPECT_TRUE(sink.Events(id).empty());
}

// LiveTasks counts the task objects; ASan adds that none leaks and none is used after free.
TEST_F(CmdServiceTest, ReleasedTasksAreFreedWhateverStateTheyWereIn) {
    Make(SmallParts(4));
    service->CreateTask()->Release();  // never sent

    IWYCmdTask* done = Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(done->GetTaskId()); }));

    Gate hold;
    std::atomic<int> started{0};
    ScriptedService stuck([&](const std::string&, WYCmdSvr::LocalReply&) {
        ++started;
        hold.Wait();
    });
    service->locals().Register("T", "Stuck", &stuck);
    // After the time-out has been reported, the handler is still blocked on the gate. This task
    // has ended for the host while its service call goes on.
    IWYCmdTask* timedOut = Send("", "", 20, "T", "Stuck");
    ASSERT_TRUE(WaitUntil([&] { return sink.Ended(timedOut->GetTaskId()); }));
    IWYCmdTask* running = Send("", "", 60000, "T", "Stuck");
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));
    running->Release();  // without Stop, while its request runs
    // The running task was added last, so this takes exactly that one off the list and leaves the
    // finished and the timed-out task for the loop below.
    tasks.pop_back();
    hold.Open();
    ASSERT_TRUE(WaitUntil([&] { return stuck.finished.load() == 2; }));
    service->locals().Register("T", "Stuck", nullptr);

    // Does the releasing part of Finish by hand, as the service has to stay alive for its count to
    // be read.
    for (IWYCmdTask* task : tasks) {
        task->Stop();
        task->Release();
    }
    tasks.clear();
    EXPECT_TRUE(WaitUntil([&] { return service->LiveTasks() == 0; }));
}

// The delivery still running when the host releases the task keeps it alive until it ends.
TEST_F(CmdServiceTest, ReleaseDuringADeliveryFreesTheTaskAfterTheDelivery) {
    Make(SmallParts(4));
    Gate inside, release;
    sink.onEvent = [&](const Event& e) {
        if (e.part == 1) {
            inside.Open();
            release.Wait();
        }
    };
    IWYCmdTask* task = Send(Bytes(12));
    inside.Wait();
    task->Stop();
    task->Release();
    tasks.clear();
    // The host has given up its task, so the one still counted is held by the delivery that waits
    // at the gate.
    EXPECT_EQ(service->LiveTasks(), 1);
    release.Open();
    EXPECT_TRUE(WaitUntil([&] { return service->LiveTasks() == 0; }));
}

// --- event interfaces ---

TEST_F(CmdServiceTest, RegistrationsAreCountedAndEachEventReachesAnInterfaceOnce) {
    Make();
    RecordingSink other;
    service->AddEventSink(&sink);  // twice now
    service->AddEventSink(&other);

    // Sends one task through the current service and ends that service, then returns how many
    // events of the task the given sink saw. Each use needs a Make before it.
    auto deliveries = [&](RecordingSink& s) {
        IWYCmdTask* task = Send("x");
        other.Track(task);
        const std::int32_t id = task->GetTaskId();
        // Either sink will do, because in the last round the main one is no longer registered and
        // would never report an end.
        EXPECT_TRUE(WaitUntil([&] { return sink.Ended(id) || other.Ended(id); }));
        Finish();
        return s.Events(id).size();
    };
    EXPECT_EQ(deliveries(sink), 1u);

    Make();
    service->AddEventSink(&sink);
    service->RemoveEventSink(&sink);  // one of two registrations left
    EXPECT_EQ(deliveries(sink), 1u);

    Make();
    // Takes back the single registration made by Make, leaving only the other sink to hear the
    // task.
    service->RemoveEventSink(&sink);
    service->AddEventSink(&other);
    EXPECT_EQ(deliveries(sink), 0u);
    // One event from the first round and one from the third; in the second round it was not
    // registered.
    EXPECT_EQ(other.EventCount(), 2u);  // both tasks it was registered for
}

TEST_F(CmdServiceTest, RemovingTheLastRegistrationWaitsForTheRunningDelivery) {
    Make();
    Gate inside;
    std::atomic<bool> left{false};
    sink.onEvent = [&](const Event&) {
        inside.Open();
        // Keeps the delivery running for a while after the gate has opened, so the removal arrives
        // in the middle of it. The flag is set at the very end, and a removal that did not wait
        // would read it as false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = true;
    };
    Send("x");
    inside.Wait();
    bool leftWhenRemoved = false;
    // The removal comes from a thread that is not delivering. A sink that removes itself from
    // within its own event is the exception, covered by the next test.
    std::thread remover([&] {
        service->RemoveEventSink(&sink);
        leftWhenRemoved = left;
    });
    remover.join();
    EXPECT_TRUE(leftWhenRemoved);
}

TEST_F(CmdServiceTest, AnInterfaceMayRemoveItselfWhileItIsCalled) {
    Make(SmallParts(4));
    // A second sink is needed to see the tasks end, since the first one stops hearing of them
    // after part 1.
    RecordingSink observer;
    service->AddEventSink(&observer);
    sink.onEvent = [&](const Event& e) {
        if (e.part == 1) {
            service->RemoveEventSink(&sink);  // must not wait for itself
        }
    };
    const std::int32_t id = Send(Bytes(12))->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return observer.Ended(id); }));
    const std::int32_t later = Send("later")->GetTaskId();
    ASSERT_TRUE(WaitUntil([&] { return observer.Ended(later); }));
    service->RemoveEventSink(&observer);
    Finish();
    EXPECT_EQ(sink.Events(id).size(), 1u);
    EXPECT_TRUE(sink.Events(later).empty());
}

// The host calls Stop, Release and AddEventSink with its lock held, while an event waits for
// that lock: none of them may wait for the event.
TEST_F(CmdServiceTest, CallsUnderTheHostsLockReturnWhileAnEventWaitsForIt) {
    Make(SmallParts(4));
    // Recursive, so the thread that holds it may take it again.
    std::recursive_mutex hostLock;
    Gate waiting;
    sink.onEvent = [&](const Event&) {
        waiting.Open();
        std::lock_guard<std::recursive_mutex> hold(hostLock);
    };
    RecordingSink another;
    {
        std::lock_guard<std::recursive_mutex> hold(hostLock);
        IWYCmdTask* first = Send(Bytes(12));
        IWYCmdTask* second = Send(Bytes(12));
        // From here an event is at or about to reach the lock held by this thread. If one of the
        // calls below waited for that event, neither side could go on.
        waiting.Wait();
        service->AddEventSink(&another);
        first->Stop();
        first->Release();
        second->Stop();
        second->Release();
        tasks.clear();
        Send("more");  // CreateTask and the setters too
    }
    // Called after the lock is let go, because it waits for running deliveries, and those need the
    // lock. It also destroys the service before the second sink goes out of scope.
    Finish();
    // Getting here is the result; a deadlock would show as a test that never ends.
    SUCCEED();
}

// --- task ids ---

TEST_F(CmdServiceTest, TaskIdsAreUniqueAndNeverZeroOrMinusOneAcrossTheWrap) {
    // Made directly, because Make would start at a low id. Six tasks from INT_MAX - 2 use up the
    // last three positive ids and then continue at 1, passing over the negative numbers and zero.
    service = std::make_unique<CmdService>(SmallParts(), INT_MAX - 2);
    std::set<std::int32_t> ids;
    for (int i = 0; i < 6; ++i) {
        IWYCmdTask* task = service->CreateTask();
        tasks.push_back(task);
        ids.insert(task->GetTaskId());
    }
    EXPECT_EQ(ids, (std::set<std::int32_t>{INT_MAX - 2, INT_MAX - 1, INT_MAX, 1, 2, 3}));
}

}  // namespace
