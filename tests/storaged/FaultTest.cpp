// The fault instructions the daemon understands, and everything it must refuse.
#include "Fault.h"
#include "RequestLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using storaged::Fault;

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
        Fault fault;
        fault.kind = Fault::Kind::Reset;  // a refusal leaves it alone
        EXPECT_EQ(storaged::ParseFault(c.text, fault), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(fault.kind, c.kind) << c.text;
            EXPECT_EQ(fault.status, c.status) << c.text;
            EXPECT_EQ(fault.bytes, c.bytes) << c.text;
        } else {
            EXPECT_EQ(fault.kind, Fault::Kind::Reset) << c.text;
        }
    }
}

TEST(LogFields, ElementTextKeepsARecordOnOneLine) {
    const struct {
        std::string bytes;
        const char* name;
        std::size_t most;
        const char* text;
    } cases[] = {
        {"<Request><Act>02</Act></Request>", "Act", 2, "02"},
        {"<Request><Act>021</Act></Request>", "Act", 2, "-"},
        {"<Request><Act></Act></Request>", "Act", 2, "-"},
        {"<Request><Act>02", "Act", 2, "-"},
        {"<Request></Request>", "Act", 2, "-"},
        {"<Status>a b\nc</Status>", "Status", 32, "a?b?c"},
        {std::string("<Status>\xe4\xb8\xad</Status>"), "Status", 32, "???"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storaged::ElementText(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                        c.bytes.size(), c.name, c.most),
                  c.text)
            << c.bytes;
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
    const Clock::time_point start = Clock::now();
    const auto share = storaged::RequestLog::kRefusalsPerSecond;
    ::testing::internal::CaptureStderr();
    for (std::uint64_t i = 0; i < share + 5; ++i) {
        log.WriteRefusal(refused, start);
    }
    log.Flush(false, start + std::chrono::milliseconds(999));
    const std::string firstSecond = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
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
    EXPECT_EQ(lines(after, "not logged"), 1u) << after;
    EXPECT_EQ(lines(after, "192.0.2.1"), 1u) << after;
}

}  // namespace
