// The two reply events, driven through the scripted command service: when a reply completes,
// who hears of it, and what stays registered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReplyParts.h"
#include "ScriptedCmdService.h"
#include "WYCmdSvcErrors.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CreVaduzorSvc;
using reVaduzor::IYmStorageDataCollection;
using reVaduzor::TaskId;
using testsupport::FirstPart;
using testsupport::Response;

// What a sink saw of one OnResult call.
struct Heard {
    std::string sink;
    TaskId id;
    int type;
    std::vector<int> statuses;
    std::string data;  // the first item's payload
};

// Several sinks write to one shared vector, so its order is the order in which the service called
// them. The vector is held by reference and must outlive the sinks.
class RecordingSink final : public reVaduzor::IYmStorageSink {
public:
    RecordingSink(std::string name, std::vector<Heard>& heard)
        : name_(std::move(name)), heard_(heard) {}

    // Copies what it needs out of the collection during the call, so the checks made later don't
    // depend on how long the collection lives.
    int OnResult(TaskId id, IYmStorageDataCollection* results) override {
        Heard h{name_, id, results->GetType(), {}, {}};
        for (int i = 0; i < results->GetCount(); ++i) {
            h.statuses.push_back(results->GetItem(i)->GetStatus());
        }
        if (results->GetCount() > 0) {
            int length = 0;
            const unsigned char* data = results->GetItem(0)->GetData(&length);
            if (data) {
                // Takes the reported length rather than stopping at a zero byte, so a payload is
                // recorded whole and a wrong length shows up in the comparison.
                h.data.assign(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(length));
            }
        }
        // Recorded before the hook runs: a hook that throws or cancels the request still leaves
        // this call in the list.
        heard_.push_back(h);
        if (then) {
            then(id);
        }
        return 0;
    }

    // Optional hook, run at the end of each OnResult with the id being delivered. Tests use it to
    // call back into the service, or to throw, in the middle of a delivery.
    std::function<void(TaskId)> then;

private:
    std::string name_;
    std::vector<Heard>& heard_;
};

using Calls = std::vector<std::string>;

// The calls that begin with prefix, in order.
Calls Matching(const Calls& calls, const std::string& prefix) {
    Calls matching;
    for (const std::string& call : calls) {
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for a prefix.
        if (call.rfind(prefix, 0) == 0) {
            matching.push_back(call);
        }
    }
    return matching;
}

std::vector<std::string> Names(const std::vector<Heard>& heard) {
    std::vector<std::string> names;
    for (const Heard& h : heard) {
        names.push_back(h.sink);
    }
    return names;
}

class ReplyEvents : public ::testing::Test {
protected:
    void SetUp() override {
        svc.Initialize("app", "u1", "CN");
        // Sinks in one array, so that their addresses, which order SinkSet, follow their names.
        sinks.reserve(3);
        for (const char* name : {"a", "b", "c"}) {
            sinks.emplace_back(name, heard);
        }
    }
    void TearDown() override {
        // The service holds plain addresses of the sinks, and the sinks are destroyed before it,
        // so they're taken off first. This also runs for sinks that a test never advised.
        for (auto& sink : sinks) {
            svc.Unadvise(&sink);
        }
    }

    RecordingSink& sink(std::size_t index) { return sinks[index]; }

    // A GetFile whose reply parts the task will hand out, numbered from 1.
    TaskId Request(TaskId id, const std::vector<std::string>& parts) {
        // The id must be queued before the request is made, because GetFile takes it from the task
        // created during the call.
        commands.QueueTaskIds({id});
        const TaskId sent = svc.GetFile(1, "/f", 0, 0);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Parts can be stored only now, since the task doesn't exist before GetFile. The index
            // is shifted by one: parts[0] becomes part 1.
            commands.Task(id)->SetReplyPart(static_cast<std::int32_t>(i + 1), parts[i]);
        }
        return sent;
    }

    testsupport::ScriptedCmdService commands;
    CreVaduzorSvc svc;
    std::vector<Heard> heard;
    // Must not grow after SetUp: a reallocation would move the sinks away from the addresses given
    // to Advise.
    std::vector<RecordingSink> sinks;
};

TEST_F(ReplyEvents, OnePartReplyReachesEverySinkOnce) {
    // Advised in the order b, a, so that hearing a first can't be explained by the order of the
    // Advise calls.
    svc.Advise(&sink(1));
    svc.Advise(&sink(0));
    ASSERT_EQ(Request(5, {FirstPart(Response(2, "<Status>3</Status>"), "body")}), 5);
    // The arguments are the task id, the part number, the number of parts and the flag for the
    // last part.
    commands.FireData(5, 1, 1, 1);
    ASSERT_EQ(Names(heard), (std::vector<std::string>{"a", "b"})) << "in address order";
    EXPECT_EQ(heard[0].id, 5);
    EXPECT_EQ(heard[0].type, 2);
    EXPECT_EQ(heard[0].statuses, std::vector<int>{3});
    EXPECT_EQ(heard[0].data, "body");

    commands.FireData(5, 1, 1, 1);
    EXPECT_EQ(heard.size(), 2u) << "a completed request can't complete again";
    EXPECT_EQ(svc.Cancel(5), 0) << "its collection is gone";
}

TEST_F(ReplyEvents, ThreePartReplyCompletesOnTheLast) {
    svc.Advise(&sink(0));
    Request(6, {FirstPart(Response(2), "one,"), "two,", "three"});
    commands.FireData(6, 1, 3, 0);
    commands.FireData(6, 2, 3, 0);
    EXPECT_TRUE(heard.empty());
    commands.FireData(6, 3, 3, 1);
    ASSERT_EQ(heard.size(), 1u);
    // Only the first part carries a reply document before its payload; the bytes of later parts
    // are appended to that payload as they are.
    EXPECT_EQ(heard[0].data, "one,two,three");
}

TEST_F(ReplyEvents, PartZeroIsAContinuation) {
    svc.Advise(&sink(0));
    Request(7, {FirstPart(Response(2), "one,")});
    // Part 0 is given the form of a complete first part on purpose. Read as a document it would
    // add a second item; as a continuation, its whole text lands in the first item's payload.
    commands.Task(7)->SetReplyPart(0, FirstPart(Response(2), "x"));
    commands.Task(7)->SetReplyPart(3, "three");
    commands.FireData(7, 1, 3, 0);
    commands.FireData(7, 0, 3, 0);
    commands.FireData(7, 3, 3, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].statuses.size(), 1u) << "part 0 is never read as a reply document";
    EXPECT_EQ(heard[0].data, "one," + FirstPart(Response(2), "x") + "three");
}

TEST_F(ReplyEvents, LatePartOfACompletedReplyIsDropped) {
    svc.Advise(&sink(0));
    Request(8, {FirstPart(Response(2), "one,"), "two,", "three"});
    commands.FireData(8, 1, 3, 0);
    // Part 3 of 3 ends the reply although part 2 hasn't arrived. Nothing waits for gaps or puts
    // parts in order, so the payload lacks "two,".
    commands.FireData(8, 3, 3, 1);
    commands.FireData(8, 2, 3, 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].data, "one,three");
}

TEST_F(ReplyEvents, CompletionIsPartNumberEqualToCountWhateverTheFlag) {
    svc.Advise(&sink(0));
    Request(9, {FirstPart(Response(2), "one,"), "two"});
    commands.FireData(9, 1, 2, 1);  // flag set before the end: finishes early
    commands.FireData(9, 2, 2, 0);  // completes without a flag
    ASSERT_EQ(heard.size(), 1u);
    // With the flag set on part 1 of 2, the text of part 2 isn't added to the payload, and the
    // sink is called once for both events.
    EXPECT_EQ(heard[0].data, "one,");
}

// A reply that can't be read, or whose bytes don't all arrive, reaches the sinks as one item
// with a failure status and no data: never a success, never no item at all.
TEST_F(ReplyEvents, ReplyThatCantBeKeptEndsAsOneFailureItem) {
    const std::string sized = Response(2, "<Status>0</Status><Size>9</Size>");
    const int unreadable = WYCmdSvr::kErrorUnreadableAnswer;
    const int cutShort = WYCmdSvr::kErrorReplyCutShort;
    const struct {
        const char* why;
        std::vector<std::string> parts;
        std::vector<int> fired;  // part numbers, in order, of a reply of fired.back() parts
        int status;
    } cases[] = {
        {"another action", {FirstPart(Response(5), "x")}, {1}, unreadable},
        {"unreadable document", {FirstPart("<Response><Act>2</Act>", "x")}, {1}, unreadable},
        {"no bytes for part 1", {""}, {1}, unreadable},
        // A name with a lone lead byte in the declared code page: the service's status 5
        // can't be read out of it.
        {"lone lead byte",
         {FirstPart("<?xml version='1.0' encoding='gb2312'?><Response><Act>2</Act>"
                    "<Status>5</Status><PathName>/a\xb0</PathName></Response>")},
         {1},
         unreadable},
        {"fewer bytes than Size", {FirstPart(sized, "12345678")}, {1}, cutShort},
        {"more bytes than Size", {FirstPart(sized, "1234567890")}, {1}, cutShort},
        {"Size no number", {FirstPart(Response(2, "<Size>9x</Size>"), "123456789")}, {1},
         cutShort},
        {"a part that never came", {FirstPart(sized, "123"), "456", "789"}, {1, 3}, cutShort},
        {"parts short of Size", {FirstPart(sized, "123"), "456"}, {1, 2}, cutShort},
    };
    svc.Advise(&sink(0));
    TaskId id = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        heard.clear();
        Request(++id, c.parts);
        const int count = c.fired.back();
        for (const int part : c.fired) {
            commands.FireData(id, part, count, part == count ? 1 : 0);
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].statuses, (std::vector<int>{c.status}));
        EXPECT_EQ(heard[0].data, "");
    }
    heard.clear();
    Request(++id, {FirstPart(sized, "1234"), "56789"});
    commands.FireData(id, 1, 2, 0);
    commands.FireData(id, 2, 2, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].statuses, (std::vector<int>{0}));
    EXPECT_EQ(heard[0].data, "123456789") << "a reply that adds up to its Size is whole";
}

TEST_F(ReplyEvents, ErrorAfterPartsIsTheOneItem) {
    svc.Advise(&sink(0));
    svc.Advise(&sink(2));
    Request(11, {FirstPart(Response(2, "<Status>0</Status>"), "one")});
    commands.FireData(11, 1, 3, 0);
    commands.FireDataError(11, -9);
    ASSERT_EQ(Names(heard), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(heard[0].statuses, (std::vector<int>{-9})) << "the parts before it are no result";

    commands.FireDataError(11, -9);
    commands.FireData(11, 3, 3, 1);
    EXPECT_EQ(heard.size(), 2u) << "a failed request is over";
}

TEST_F(ReplyEvents, CompletionWithoutSinksStillEndsTheRequest) {
    Request(12, {FirstPart(Response(2))});
    svc.OnData(12, 1, 1, 1);  // nothing advised: the command service would send nothing
    svc.Advise(&sink(0));
    commands.FireData(12, 1, 1, 1);
    // The sink advised after the end gets nothing: a finished reply isn't kept for later sinks.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(svc.Cancel(12), 0);
}

// A long-running host must not keep every finished request: its task ends with the reply.
TEST_F(ReplyEvents, FinishedRequestEndsItsTaskOnce) {
    const struct {
        const char* end;
        std::function<void(testsupport::ScriptedCmdService&, TaskId)> fire;
    } endings[] = {
        {"last part", [](auto& c, TaskId id) { c.FireData(id, 1, 1, 1); }},
        {"error", [](auto& c, TaskId id) { c.FireDataError(id, 7); }},
    };
    svc.Advise(&sink(0));
    TaskId id = 13;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.end);
        // Each ending gets a fresh id, 14 and then 15, so that what the first one leaves behind
        // can't affect the second.
        Request(++id, {FirstPart(Response(2))});
        // Drops the calls made while sending. The prefix "14:S" would also match the Set calls and
        // Send, and the check below expects Stop alone.
        commands.ClearCalls();
        ending.fire(commands, id);
        const std::string task = std::to_string(id) + ":";
        EXPECT_EQ(Matching(commands.Calls(), task + "S"), (Calls{task + "Stop()"}));
        EXPECT_EQ(Matching(commands.Calls(), task + "Rel"), (Calls{task + "Release()"}));
        commands.ClearCalls();
        EXPECT_EQ(svc.Cancel(id), 0);
        ending.fire(commands, id);  // a repeat reaches nobody and ends nothing again
        EXPECT_EQ(Matching(commands.Calls(), task + "S"), Calls{});
    }
    EXPECT_EQ(heard.size(), 2u);
}

// Cancel promises that no sink hears of the id any more, also when a sink cancels the id it is
// being told about.
TEST_F(ReplyEvents, SinkThatCancelsTheIdItHearsSilencesTheSinksAfterIt) {
    for (std::size_t i = 0; i < 3; ++i) {
        svc.Advise(&sink(i));
    }
    // The result 1 shows that the request is still registered while its sinks run. After this
    // Cancel the walk must notice that the request is gone and skip b and c.
    sink(0).then = [&](TaskId id) { EXPECT_EQ(svc.Cancel(id), 1); };
    Request(40, {FirstPart(Response(2))});
    commands.FireData(40, 1, 1, 1);
    EXPECT_EQ(Names(heard), std::vector<std::string>{"a"});
}

// What CancelAll ended is never delivered: a late part or error for its id reaches no sink.
TEST_F(ReplyEvents, RequestEndedByCancelAllIsNeverDelivered) {
    svc.Advise(&sink(0));
    Request(41, {FirstPart(Response(2), "payload")});
    Request(42, {FirstPart(Response(2))});
    svc.CancelAll();
    // Part 1 of 1 would complete request 41 if it were still registered; the error on the next
    // line does the same for 42.
    commands.FireData(41, 1, 1, 1);
    commands.FireDataError(42, 7);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ReplyEvents, SinkUnadvisedByAnEarlierSinkIsNotCalled) {
    svc.Advise(&sink(0));
    svc.Advise(&sink(1));
    // Sink b was advised when the walk began, so the walk can't rely on a list taken at its start
    // alone: it has to respect removals made on the way.
    sink(0).then = [&](TaskId) { svc.Unadvise(&sink(1)); };
    Request(14, {FirstPart(Response(2))});
    commands.FireData(14, 1, 1, 1);
    EXPECT_EQ(Names(heard), std::vector<std::string>{"a"});
}

TEST_F(ReplyEvents, SinkAdvisedDuringAReplyHearsTheNextOne) {
    svc.Advise(&sink(0));
    sink(0).then = [&](TaskId) { svc.Advise(&sink(2)); };
    Request(15, {FirstPart(Response(2))});
    // Both requests are sent before c is advised. That c hears of 16 shows that the sinks are
    // chosen when a reply is delivered, not when its request is sent.
    Request(16, {FirstPart(Response(2))});
    commands.FireData(15, 1, 1, 1);
    EXPECT_EQ(Names(heard), std::vector<std::string>{"a"});
    commands.FireData(16, 1, 1, 1);
    // The hook advises c a second time during this reply, yet c is called once: repeated advice
    // doesn't double the calls.
    EXPECT_EQ(Names(heard), (std::vector<std::string>{"a", "a", "c"}));
}

TEST_F(ReplyEvents, SinkThatUnadvisesItselfKeepsTheWalkGoing) {
    for (std::size_t i = 0; i < 3; ++i) {
        svc.Advise(&sink(i));
    }
    sink(1).then = [&](TaskId) {
        svc.Unadvise(&sink(1));
        svc.Advise(&sink(1));  // a new advice: not for this reply
    };
    Request(17, {FirstPart(Response(2))});
    commands.FireData(17, 1, 1, 1);
    // Sink b appears once despite its new advice, and c is still reached although the entry before
    // it was removed during the walk.
    EXPECT_EQ(Names(heard), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ReplyEvents, ThrowingSinkStopsNeitherTheOthersNorTheEnd) {
    svc.Advise(&sink(0));
    svc.Advise(&sink(1));
    sink(0).then = [](TaskId) { throw std::runtime_error("sink failed"); };
    Request(18, {FirstPart(Response(2))});
    commands.FireData(18, 1, 1, 1);
    // Id 19 was never requested, so this error must add nothing to the list checked below.
    commands.FireDataError(19, 1);  // nobody's: no sink
    EXPECT_EQ(Names(heard), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(svc.Cancel(18), 0);
}

TEST_F(ReplyEvents, SinkMayCancelOrRequestFromInsideOnResult) {
    svc.Advise(&sink(0));
    TaskId fromSink = 0;
    sink(0).then = [&](TaskId id) {
        EXPECT_EQ(svc.Cancel(id), 1) << "still registered while its sinks run";
        // Only the delivery of request 20 sends a new one; the hook runs inside that delivery,
        // before the service has finished with the old request.
        if (id == 20) {
            commands.QueueTaskIds({20});  // the released id comes back at once
            fromSink = svc.ListFolder(1, "/");
        }
    };
    Request(20, {FirstPart(Response(2))});
    commands.FireData(20, 1, 1, 1);
    EXPECT_EQ(fromSink, 20);
    // Ending the old request after its sinks have run must not remove entries by id alone, because
    // 20 now belongs to the request made inside the hook.
    EXPECT_EQ(svc.Cancel(20), 1) << "the new request under the same id stays registered";
}

TEST_F(ReplyEvents, FailingTaskLosesItsPart) {
    svc.Advise(&sink(0));
    Request(21, {FirstPart(Response(2), "x")});
    commands.ThrowFrom("GetReplyData");
    commands.FireData(21, 1, 1, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].statuses, (std::vector<int>{WYCmdSvr::kErrorReplyCutShort}));
}

}  // namespace
