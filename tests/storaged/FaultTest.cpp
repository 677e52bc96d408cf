// The fault instructions the daemon understands, and everything it must refuse.
#include "Fault.h"
#include "RequestLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using storaged::Fault;

// Each row goes through ParseFault with a fresh Fault. An accepted row must return true and set
// kind, status and bytes as listed, and a field the form doesn't use must read 0. A refused row
// must return false and leave kind as it was. The rows pin the edges: a status runs from 400 to
// 599 and has three digits, and a byte count may be 0 and may have fifteen digits but not sixteen.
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
        // Reset differs from the None that refused rows list, so a parser that cleared the kind on
        // refusal would be caught here.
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

// ElementText must give a value that fits in one field of a log line, so a space, a line break or
// a non-ASCII byte may not come through as it is. An element that is empty, absent, unclosed or
// too long gives "-".
TEST(LogFields, ElementTextKeepsARecordOnOneLine) {
    const struct {
        std::string bytes;
        const char* name;
        // The limit counts bytes and includes its own value: with 2, "02" is returned, while "021"
        // becomes "-" rather than being cut to "02".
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
        // Replacement goes byte by byte, so the three bytes \xe4\xb8\xad come back as three
        // question marks.
        EXPECT_EQ(storaged::ElementText(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                        c.bytes.size(), c.name, c.most),
                  c.text)
            << c.bytes;
    }
}

}  // namespace
