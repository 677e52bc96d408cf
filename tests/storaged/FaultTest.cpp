// The fault instructions the daemon understands, and everything it must refuse.
#include "Fault.h"
#include "ReplyFrame.h"
#include "RequestLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using storaged::Fault;

// The rows stand at the edges of what is accepted: a status has three digits and lies between 400
// and 599, and a byte count has at most 15 digits, so 123456789012345 is read and 1234567890123456
// is not. The case of letters matters, and nothing may follow the instruction, not even a space.
TEST(FaultInstructions, OnlyTheDocumentedFormsAreRead) {
    const struct {
        const char* text;
        bool ok;
        Fault::Kind kind;
        int status;
        std::uint64_t bytes;
    } cases[] = {
        {"reset", true, Fault::Kind::Reset, 0, 0},
        {"bad-signature", true, Fault::Kind::BadSignature, 0, 0},
        {"status-400", true, Fault::Kind::Status, 400, 0},
        {"status-599", true, Fault::Kind::Status, 599, 0},
        {"break-after-0", true, Fault::Kind::BreakAfter, 0, 0},
        {"stall-after-123456789012345", true, Fault::Kind::StallAfter, 0, 123456789012345},
        {"", false, Fault::Kind::None, 0, 0},
        {"Reset", false, Fault::Kind::None, 0, 0},
        {"reset ", false, Fault::Kind::None, 0, 0},
        {"status-200", false, Fault::Kind::None, 0, 0},
        {"status-399", false, Fault::Kind::None, 0, 0},
        {"status-600", false, Fault::Kind::None, 0, 0},
        {"status-5031", false, Fault::Kind::None, 0, 0},
        {"status-50", false, Fault::Kind::None, 0, 0},
        {"break-after-", false, Fault::Kind::None, 0, 0},
        {"break-after-1x", false, Fault::Kind::None, 0, 0},
        {"break-after--1", false, Fault::Kind::None, 0, 0},
        {"stall-after-1234567890123456", false, Fault::Kind::None, 0, 0},
    };
    for (const auto& c : cases) {
        // A new Fault for each row keeps the status and bytes of one instruction out of the next;
        // the fields an instruction doesn't use are expected to stay 0.
        Fault fault;
        fault.kind = Fault::Kind::Reset;  // a refusal leaves it alone
        EXPECT_EQ(storaged::ParseFault(c.text, fault), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(fault.kind, c.kind) << c.text;
            EXPECT_EQ(fault.status, c.status) << c.text;
            EXPECT_EQ(fault.bytes, c.bytes) << c.text;
        } else {
            // Reset is no row's expected kind for a refusal, so a parser that cleared the fault to
            // None before failing would be caught.
            EXPECT_EQ(fault.kind, Fault::Kind::Reset) << c.text;
        }
    }
}

// Refusals are written up to the share of their second; the rest are counted, and the count
// is written once that second is over.
TEST(LogFields, RefusalsBeyondTheShareOfASecondAreCounted) {
    using Clock = storaged::RequestLog::Clock;
    storaged::RequestLog log;
    storaged::RequestRecord refused;
    refused.peer = "192.0.2.1";
    refused.note = "refused";
    // The log is given its time by the caller, so the test moves through the seconds without
    // sleeping, and a slow machine can't push a refusal into the next second.
    const Clock::time_point start = Clock::now();
    const auto share = storaged::RequestLog::kRefusalsPerSecond;
    ::testing::internal::CaptureStderr();
    // All calls carry the same time: the first `share` of them are written and the last 5 only
    // counted.
    for (std::uint64_t i = 0; i < share + 5; ++i) {
        log.WriteRefusal(refused, start);
    }
    // At 999 ms the second isn't over, so this flush must write nothing.
    log.Flush(false, start + std::chrono::milliseconds(999));
    const std::string firstSecond = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // At exactly 1 second the count of 5 is written and starts again from zero. The flush at 2
    // seconds then has nothing to tell, and the refusal after it is written in full, since a new
    // second has a new share.
    log.Flush(false, start + std::chrono::seconds(1));
    log.Flush(false, start + std::chrono::seconds(2));
    log.WriteRefusal(refused, start + std::chrono::seconds(2));
    const std::string after = ::testing::internal::GetCapturedStderr();

    auto lines = [](const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(lines(firstSecond, "192.0.2.1"), share);
    EXPECT_EQ(lines(firstSecond, "not logged"), 0u);
    EXPECT_EQ(lines(after, "refusals not logged: 5\n"), 1u) << after;
    // Counted without the number as well, so that a second line saying 0 would fail too.
    EXPECT_EQ(lines(after, "not logged"), 1u) << after;
    EXPECT_EQ(lines(after, "192.0.2.1"), 1u) << after;
}

// What a reply's head gives the log and the length check. Only a fetch answered with status 0
// promises its length; a frame not whole in the first bytes, or a Size that is no plain
// number, promises nothing. The document is read as the store reads one, so an entity or a
// character reference means what it says, and a look-alike outside the document is nothing.
TEST(LogFields, AReplyHeadIsReadAsTheDocumentSaysIt) {
    // Builds a frame: the document's length in four bytes, lowest first, then the document. `cut`
    // drops bytes from the end but leaves the length as it was, which is how a frame looks when
    // only its first part has arrived.
    auto frame = [](const std::string& document, std::size_t cut = 0) {
        std::string bytes;
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((document.size() >> shift) & 0xff);
        }
        bytes += document;
        return bytes.substr(0, bytes.size() - cut);
    };
    // This document has 69 bytes, so the length promised is 4 + 69 + 1000 = 1073: the prefix, the
    // document and the payload.
    const std::string fetched = "<Response><Act>02</Act><Status>0</Status><Size>1000</Size></Response>";
    const std::string empty = "<Response><Act>02</Act><Status>0</Status><Size>0</Size></Response>";
    // &#48; is the character 0, so the action reads 02 and the size 10. The document still counts
    // with its references as written, because those are the bytes that are sent.
    const std::string referenced =
        "<Response><Act>&#48;2</Act><Status>0</Status><Size>1&#48;</Size></Response>";
    // A size with a sign, with a leading zero or beyond 64 bits promises nothing, while the status
    // and action are still read. A status holding a space and a line break comes out as "-", so
    // text from a reply can't split a line of the log. In the last row the status and size stand
    // after the document's end and aren't read.
    const struct {
        std::string bytes;
        std::optional<std::uint64_t> length;
        const char* status;
        const char* action;
    } cases[] = {
        {frame(fetched), 4 + fetched.size() + 1000, "0", "02"},
        {frame(empty), 4 + empty.size(), "0", "02"},
        {frame(referenced), 4 + referenced.size() + 10, "0", "02"},
        {frame(fetched, 1), std::nullopt, "-", "-"},
        {frame(fetched).substr(0, 3), std::nullopt, "-", "-"},
        {frame("<Response><Act>03</Act><Status>0</Status><Size>1000</Size></Response>"), std::nullopt, "0", "03"},
        {frame("<Response><Act>02</Act><Status>8</Status><Size>1000</Size></Response>"), std::nullopt, "8", "02"},
        {frame("<Response><Act>02</Act><Status>0</Status></Response>"), std::nullopt, "0", "02"},
        {frame("<Response><Act>02</Act><Status>0</Status><Size>-1</Size></Response>"), std::nullopt, "0", "02"},
        {frame("<Response><Act>02</Act><Status>0</Status><Size>01</Size></Response>"), std::nullopt, "0", "02"},
        {frame("<Response><Act>02</Act><Status>0</Status><Size>99999999999999999999</Size></Response>"),
         std::nullopt, "0", "02"},
        {frame("<Response><Act>021</Act><Status>a b\nc</Status></Response>"), std::nullopt, "-", "-"},
        {frame("<Request><Act>02</Act><Status>0</Status><Size>5</Size></Request>"), std::nullopt, "-", "-"},
        {frame("<Response><Act>02</Act></Response>") + "<Status>0</Status><Size>5</Size>", std::nullopt, "-", "02"},
    };
    for (const auto& c : cases) {
        const storaged::AnswerHead head = storaged::ReadAnswerHead(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(head.announced, c.length) << c.bytes.substr(4);
        EXPECT_EQ(head.status, c.status) << c.bytes.substr(4);
        EXPECT_EQ(head.action, c.action) << c.bytes.substr(4);
    }
}

}  // namespace
