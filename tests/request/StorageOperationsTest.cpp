/*
 * Runs the storage operations of CreVaduzorSvc against a scripted command service and checks what
 * reaches it: a four-byte length, the XML document and, for PutFile, the payload. A test queues
 * the task id to hand out, calls an operation, then reads the request back from the task with that
 * id and from the list of recorded calls. The scripted service has to exist before the
 * CreVaduzorSvc that is to use it. Other tests cover the results without a task, -1 for a refused
 * argument and 0 with no command service, and check that the caller's strings keep their content.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ScriptedCmdService.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CreVaduzorSvc;
using reVaduzor::TaskId;
using Operation = std::function<TaskId(CreVaduzorSvc&)>;

// Gives a pointer into text, valid only while that string lives unchanged; the callers pass
// kPayloadBytes, which outlasts the tests.
const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::uint32_t Size(const std::string& text) { return static_cast<std::uint32_t>(text.size()); }

// Length prefix (text only, little-endian), text, payload.
std::string Framed(const std::string& document, const std::string& payload = std::string()) {
    std::string framed;
    // The shifts 0, 8, 16 and 24 take the lowest byte first: a document of 258 bytes (0x102) gives
    // 02 01 00 00. The payload's length is not part of the count.
    for (int shift = 0; shift < 32; shift += 8) {
        framed += static_cast<char>((document.size() >> shift) & 0xFF);
    }
    return framed + document + payload;
}

const char kGb2312[] = "<?xml version='1.0' encoding='gb2312'?>";
const char kBig5[] = "<?xml version='1.0' encoding='big5'?>";
// Fits only the ids app and u1, so a row with other ids has to write this part out itself, already
// escaped.
const char kIds[] = "<Request><APPID>app</APPID><UID>u1</UID>";

std::string Repeated(const std::string& piece, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += piece;
    }
    return repeated;
}

// The explicit length is needed because the bytes include zeros, at which a plain literal would
// end. The markup characters must arrive unescaped, as a payload is raw bytes and not XML text. It
// has to stay above kFramingCases, whose rows copy it when they are initialized, in order of
// definition.
const std::string kPayloadBytes("\x00\x01\x7F\x80\xFF\r\n\x00<&>", 11);

struct FramingCase {
    const char* what;
    const char* appId;
    const char* userId;
    const char* region;
    Operation call;
    std::string document;
    std::string payload;
};

// The elements must come in exactly the order shown. Only the PutFile and GetFile rows expect
// DataType and Tags. The last number given to FileAct04, RenameFile and the FolderAct calls
// appears nowhere in the document, nor do the last two numbers of GetFile.
const FramingCase kFramingCases[] = {
    {"ListFolder in region cn", "app", "u1", "cn",
     [](CreVaduzorSvc& s) { return s.ListFolder(2, "\\docs\\reports\\"); },
     std::string(kGb2312) + kIds +
         "<Act>01</Act><DiskID>2</DiskID><FolderName>/docs/reports/</FolderName></Request>",
     ""},
    {"ListFolder with empty folder and negative disk", "app", "u1", "TW",
     [](CreVaduzorSvc& s) { return s.ListFolder(-3, ""); },
     std::string(kBig5) + kIds + "<Act>01</Act><DiskID>-3</DiskID><FolderName></FolderName></Request>",
     ""},
    {"GetFile escapes the path and ignores reserved", "app", "u1", "HK",
     [](CreVaduzorSvc& s) { return s.GetFile(-7, "//a&b<c>.txt", 12345, 50); },
     std::string(kBig5) + kIds +
         "<Act>02</Act><DataType>text/xml</DataType><DiskID>-7</DiskID>"
         "<PathName>/a&amp;b&lt;c&gt;.txt</PathName><Tags></Tags></Request>",
     ""},
    {"GetFile with empty path, disk 0, empty region", "app", "u1", "",
     [](CreVaduzorSvc& s) { return s.GetFile(0, "", 0, 0); },
     std::string(kBig5) + kIds +
         "<Act>02</Act><DataType>text/xml</DataType><DiskID>0</DiskID>"
         "<PathName></PathName><Tags></Tags></Request>",
     ""},
    {"GetFile with ids that need escaping", "a&p", "<u1>", "CN",
     [](CreVaduzorSvc& s) { return s.GetFile(1, "f", 0, 0); },
     std::string(kGb2312) +
         "<Request><APPID>a&amp;p</APPID><UID>&lt;u1&gt;</UID>"
         "<Act>02</Act><DataType>text/xml</DataType><DiskID>1</DiskID>"
         "<PathName>f</PathName><Tags></Tags></Request>",
     ""},
    // lastUpdate and tags are not paths: ":" "%" and backslashes pass, only markup is escaped.
    {"PutFile with a binary payload", "app", "u1", "CN",
     [](CreVaduzorSvc& s) {
         return s.PutFile(3, "\\up\\\\f.bin", "2024-01-02 03:04:05", -1, "x&y 50% a\\\\b", 10,
                          Bytes(kPayloadBytes), Size(kPayloadBytes));
     },
     std::string(kGb2312) + kIds +
         "<Act>03</Act><DataType>text/xml</DataType><DiskID>3</DiskID>"
         "<LastUpdate>2024-01-02 03:04:05</LastUpdate><Option>-1</Option>"
         "<PathName>/up/f.bin</PathName><Tags>x&amp;y 50% a\\\\b</Tags></Request>",
     kPayloadBytes},
    {"PutFile with a one-byte payload", "app", "u1", "CN",
     [](CreVaduzorSvc& s) {
         // byte is gone once this lambda returns, yet the test compares the request afterwards, so
         // PutFile must have copied the payload by then.
         const unsigned char byte = 0xFF;
         return s.PutFile(4, "z", "", 0, "", 0, &byte, 1);
     },
     std::string(kGb2312) + kIds +
         "<Act>03</Act><DataType>text/xml</DataType><DiskID>4</DiskID>"
         "<LastUpdate></LastUpdate><Option>0</Option><PathName>z</PathName><Tags></Tags>"
         "</Request>",
     std::string(1, '\xFF')},
    {"PutFile with null data and no payload", "app", "u1", "Cn",
     [](CreVaduzorSvc& s) { return s.PutFile(0, "", "", 0, "", 0, nullptr, 0); },
     std::string(kGb2312) + kIds +
         "<Act>03</Act><DataType>text/xml</DataType><DiskID>0</DiskID>"
         "<LastUpdate></LastUpdate><Option>0</Option><PathName></PathName><Tags></Tags>"
         "</Request>",
     ""},
    {"PutFile with data but a length of 0", "app", "u1", "TW",
     [](CreVaduzorSvc& s) {
         // The length decides, not the pointer: with 0 nothing follows the document even though
         // data is not null.
         return s.PutFile(INT_MIN, "p", "t", INT_MAX, "g", 1, Bytes(kPayloadBytes), 0);
     },
     std::string(kBig5) + kIds +
         "<Act>03</Act><DataType>text/xml</DataType><DiskID>-2147483648</DiskID>"
         "<LastUpdate>t</LastUpdate><Option>2147483647</Option><PathName>p</PathName>"
         "<Tags>g</Tags></Request>",
     ""},
    {"FileAct04", "app", "u1", "CN",
     [](CreVaduzorSvc& s) { return s.FileAct04(INT_MAX, "\\x\\", 5); },
     std::string(kGb2312) + kIds +
         "<Act>04</Act><DiskID>2147483647</DiskID><PathName>/x/</PathName></Request>",
     ""},
    {"RenameFile normalises both names", "app", "u1", "CN",
     [](CreVaduzorSvc& s) { return s.RenameFile(9, "old\\a.txt", "\\\\new & <b>.txt", 5); },
     std::string(kGb2312) + kIds +
         "<Act>05</Act><DiskID>9</DiskID><PathName>old/a.txt</PathName>"
         "<NewName>/new &amp; &lt;b&gt;.txt</NewName></Request>",
     ""},
    {"RenameFile with empty names", "app", "u1", "TW",
     [](CreVaduzorSvc& s) { return s.RenameFile(0, "", "", 0); },
     std::string(kBig5) + kIds +
         "<Act>05</Act><DiskID>0</DiskID><PathName></PathName><NewName></NewName></Request>",
     ""},
    {"FolderAct06 normalises folder and sub-folder", "app", "u1", "CN",
     [](CreVaduzorSvc& s) { return s.FolderAct06(-1, "\\f\\", "s\\\\t//", 5); },
     std::string(kGb2312) + kIds +
         "<Act>06</Act><DiskID>-1</DiskID><FolderName>/f/</FolderName>"
         "<SubFolder>s/t/</SubFolder></Request>",
     ""},
    {"FolderAct07 with an empty sub-folder", "app", "u1", "cN",
     [](CreVaduzorSvc& s) { return s.FolderAct07(1, "f&g", "", 5); },
     std::string(kGb2312) + kIds +
         "<Act>07</Act><DiskID>1</DiskID><FolderName>f&amp;g</FolderName>"
         "<SubFolder></SubFolder></Request>",
     ""},
    // Values that grow far past their own length when escaped, beyond the room first set aside.
    {"RenameFile with long names to rewrite and escape", "app", "u1", "CN",
     [](CreVaduzorSvc& s) {
         // The path grows from 1200 to 2800 bytes and the new name from 1600 to 4000. Neither
         // holds two separators in a row, so normalizing shortens nothing.
         return s.RenameFile(1, Repeated("\\d&", 400), Repeated("<n>/", 400), 5);
     },
     std::string(kGb2312) + kIds + "<Act>05</Act><DiskID>1</DiskID><PathName>" +
         Repeated("/d&amp;", 400) + "</PathName><NewName>" + Repeated("&lt;n&gt;/", 400) +
         "</NewName></Request>",
     ""},
    {"PutFile with long escaped tags and a payload", "app", "u1", "CN",
     [](CreVaduzorSvc& s) {
         return s.PutFile(1, "p", "", 0, Repeated("&>", 300), 0, Bytes(kPayloadBytes),
                          Size(kPayloadBytes));
     },
     std::string(kGb2312) + kIds +
         "<Act>03</Act><DataType>text/xml</DataType><DiskID>1</DiskID>"
         "<LastUpdate></LastUpdate><Option>0</Option><PathName>p</PathName><Tags>" +
         Repeated("&amp;&gt;", 300) + "</Tags></Request>",
     kPayloadBytes},
};

// All rows share one command service, while each gets a CreVaduzorSvc of its own, so no ids or
// region carry over from the row before.
TEST(StorageOperations, FrameDocumentAndPayloadForEveryOperation) {
    testsupport::ScriptedCmdService commands;
    for (const FramingCase& c : kFramingCases) {
        SCOPED_TRACE(c.what);
        commands.QueueTaskIds({77});
        CreVaduzorSvc svc;
        svc.Initialize(c.appId, c.userId, c.region);
        EXPECT_EQ(c.call(svc), 77);

        const testsupport::ScriptedTask* task = commands.Task(77);
        ASSERT_NE(task, nullptr);
        const std::string expected = Framed(c.document, c.payload);
        EXPECT_EQ(task->requestData(), expected);
        // The index counts calls since the last ClearCalls: SetRequestData must be the ninth, and
        // its size covers prefix, text and payload. Without the clearing at the end of the round,
        // the next row would look at this row's calls.
        EXPECT_EQ(commands.Calls().at(8),
                  "77:SetRequestData(" + std::to_string(expected.size()) + ")");
        commands.ClearCalls();
    }
}

// The prefix is little-endian over all four bytes; the document sizes are reached through the
// path length of a FileAct04 (141 bytes with an empty path).
TEST(StorageOperations, LengthPrefixIsLittleEndianTextLength) {
    // Each row makes one more prefix byte nonzero: 150 is 0x96, 258 is 0x102 and 66051 is 0x10203.
    // The explicit length 4 keeps the zero bytes in the string.
    const struct {
        std::size_t pathLength;
        std::uint32_t documentLength;
        std::string prefix;
    } cases[] = {
        {9, 150, std::string("\x96\x00\x00\x00", 4)},
        {117, 258, std::string("\x02\x01\x00\x00", 4)},
        {65910, 66051, std::string("\x03\x02\x01\x00", 4)},
    };
    testsupport::ScriptedCmdService commands;
    CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    for (const auto& c : cases) {
        commands.QueueTaskIds({5});
        commands.ClearCalls();
        const std::string path(c.pathLength, 'x');
        ASSERT_EQ(svc.FileAct04(1, path, 0), 5);
        const std::string document = std::string(kGb2312) + kIds +
                                     "<Act>04</Act><DiskID>1</DiskID><PathName>" + path +
                                     "</PathName></Request>";
        // Guards the table itself: the path length plus 141 must give the listed size, for example
        // 9 + 141 = 150. If the ids or the declaration change, this stops the test before the
        // prefix is compared.
        ASSERT_EQ(document.size(), c.documentLength);
        const std::string& sent = commands.Task(5)->requestData();
        EXPECT_EQ(sent.substr(0, 4), c.prefix) << c.documentLength;
        EXPECT_EQ(sent.substr(4), document);
        EXPECT_EQ(commands.Calls().at(8),
                  "5:SetRequestData(" + std::to_string(c.documentLength + 4) + ")");
        svc.Cancel(5);
    }
}

// Spells the request out in full, without Framed or the shared constants, so a mistake in those
// can't hide here: nine path bytes on top of 141 give 150, which is 0x96, and the prefix adds
// four.
TEST(StorageOperations, A150ByteDocumentIsFramedAs154Bytes) {
    testsupport::ScriptedCmdService commands;
    commands.QueueTaskIds({31});
    CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    ASSERT_EQ(svc.FileAct04(1, "\\reports\\", 0), 31);
    const std::string document =
        "<?xml version='1.0' encoding='gb2312'?><Request><APPID>app</APPID><UID>u1</UID>"
        "<Act>04</Act><DiskID>1</DiskID><PathName>/reports/</PathName></Request>";
    ASSERT_EQ(document.size(), 150u);
    EXPECT_EQ(commands.Task(31)->requestData(), std::string("\x96\x00\x00\x00", 4) + document);
    EXPECT_EQ(commands.Calls().at(8), "31:SetRequestData(154)");
}

class StorageOperationsRefused : public ::testing::Test {
protected:
    void SetUp() override { svc.Initialize("app", "u1", "CN"); }

    // Expects -1 and an empty call list, so the refusal has to come before the command service is
    // touched. The list must already be empty on entry, hence a test that sent something calls
    // ClearCalls first; the clearing at the end keeps one failed row from failing the next.
    void ExpectRefusedWithoutCalls(const char* what, const Operation& call) {
        EXPECT_EQ(call(svc), -1) << what;
        EXPECT_TRUE(commands.Calls().empty()) << what;
        commands.ClearCalls();
    }

    // Stays above svc: members are constructed in this order and destroyed in reverse, so the
    // command service is there for the whole life of svc.
    testsupport::ScriptedCmdService commands;
    CreVaduzorSvc svc;
};

TEST_F(StorageOperationsRefused, AnyRejectedPathParameterGivesMinusOne) {
    // In the operations with two paths each parameter is bad once while the other is fine, so
    // skipping either check fails a row. %2F is not decoded; the percent sign alone gets it
    // refused.
    const struct {
        const char* what;
        Operation call;
    } cases[] = {
        {"PutFile path", [](CreVaduzorSvc& s) { return s.PutFile(1, "a:b", "", 0, "", 0, nullptr, 0); }},
        {"GetFile path", [](CreVaduzorSvc& s) { return s.GetFile(1, "100%", 0, 0); }},
        {"ListFolder folder", [](CreVaduzorSvc& s) { return s.ListFolder(1, "C:\\data"); }},
        {"FileAct04 path", [](CreVaduzorSvc& s) { return s.FileAct04(1, "%2F", 0); }},
        {"RenameFile path", [](CreVaduzorSvc& s) { return s.RenameFile(1, "c:", "ok", 0); }},
        {"RenameFile newName", [](CreVaduzorSvc& s) { return s.RenameFile(1, "ok", "n:ew", 0); }},
        {"FolderAct06 folder", [](CreVaduzorSvc& s) { return s.FolderAct06(1, "%", "ok", 0); }},
        {"FolderAct06 subFolder", [](CreVaduzorSvc& s) { return s.FolderAct06(1, "ok", "s:", 0); }},
        {"FolderAct07 folder", [](CreVaduzorSvc& s) { return s.FolderAct07(1, "f:", "ok", 0); }},
        {"FolderAct07 subFolder", [](CreVaduzorSvc& s) { return s.FolderAct07(1, "ok", "5%", 0); }},
    };
    for (const auto& c : cases) {
        ExpectRefusedWithoutCalls(c.what, c.call);
    }
}

TEST_F(StorageOperationsRefused, PutFileWithNullDataAndALengthGivesMinusOne) {
    ExpectRefusedWithoutCalls("valid path", [](CreVaduzorSvc& s) {
        return s.PutFile(1, "/ok", "", 0, "", 0, nullptr, 1);
    });
    ExpectRefusedWithoutCalls("invalid path", [](CreVaduzorSvc& s) {
        return s.PutFile(1, "C:/bad", "", 0, "", 0, nullptr, 0xFFFFFFFFu);
    });
}

// The whole request must fit a 32-bit length; the payload is never read, so a one-byte buffer
// with a huge claimed length is safe to pass.
TEST_F(StorageOperationsRefused, PutFileWhoseFrameExceeds32BitsGivesMinusOne) {
    commands.QueueTaskIds({9});
    ASSERT_EQ(svc.PutFile(1, "/p", "", 0, "", 0, nullptr, 0), 9);
    // Learns the document's length from a real request without payload, less the four prefix
    // bytes. The calls below differ only in data and length, so their document has the same 228
    // bytes.
    const std::uint32_t documentLength = Size(commands.Task(9)->requestData()) - 4;
    svc.Cancel(9);
    commands.ClearCalls();

    const unsigned char one = 0x41;
    // The smallest length that doesn't fit: 4 + 228 + 4294967064 is 4294967296, one more than 32
    // bits hold. The largest length is tried too, because a sum kept in 32 bits would wrap round
    // to 231 and look small.
    const std::uint32_t oneTooMany = std::numeric_limits<std::uint32_t>::max() - 4 -
                                     documentLength + 1;
    for (const std::uint32_t length : {oneTooMany, std::numeric_limits<std::uint32_t>::max()}) {
        ExpectRefusedWithoutCalls(std::to_string(length).c_str(), [&](CreVaduzorSvc& s) {
            return s.PutFile(1, "/p", "", 0, "", 0, &one, length);
        });
    }
}

TEST(StorageOperations, WithoutCommandServiceEveryOperationGivesZero) {
    CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");  // no command service in place
    // One put in place later is not looked up by the requests.
    testsupport::ScriptedCmdService late;
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(svc.PutFile(1, "/p", "", 0, "", 0, data, 3), 0);
    EXPECT_EQ(svc.PutFile(1, "/p", "", 0, "", 0, nullptr, 0), 0);
    EXPECT_EQ(svc.GetFile(1, "/p", 0, 0), 0);
    EXPECT_EQ(svc.ListFolder(1, "/f"), 0);
    EXPECT_EQ(svc.FileAct04(1, "/p", 0), 0);
    EXPECT_EQ(svc.RenameFile(1, "/p", "q", 0), 0);
    EXPECT_EQ(svc.FolderAct06(1, "/f", "s", 0), 0);
    EXPECT_EQ(svc.FolderAct07(1, "/f", "s", 0), 0);
    // Refusal still comes first.
    EXPECT_EQ(svc.GetFile(1, "a:b", 0, 0), -1);
    EXPECT_TRUE(late.Calls().empty());
}

// NormalizePath rewrites the string it is given, so the operations have to work on copies:
// normalized in place, original would read /a/b/c/. No ids are queued, so only a positive one is
// asked for.
TEST(StorageOperations, CallersStringsAreNotChanged) {
    testsupport::ScriptedCmdService commands;
    CreVaduzorSvc svc;
    svc.Initialize("app", "u1", "CN");
    const std::string original = "\\\\a\\b//c\\";
    std::string a = original;
    std::string b = original;
    std::string last = "1\\2//3";
    std::string tags = "t\\\\&";
    const unsigned char data[] = {0};
    EXPECT_GT(svc.PutFile(1, a, last, 0, tags, 0, data, 1), 0);
    EXPECT_GT(svc.GetFile(1, a, 0, 0), 0);
    EXPECT_GT(svc.ListFolder(1, a), 0);
    EXPECT_GT(svc.FileAct04(1, a, 0), 0);
    EXPECT_GT(svc.RenameFile(1, a, b, 0), 0);
    EXPECT_GT(svc.FolderAct06(1, a, b, 0), 0);
    EXPECT_GT(svc.FolderAct07(1, a, b, 0), 0);
    EXPECT_EQ(a, original);
    EXPECT_EQ(b, original);
    EXPECT_EQ(last, "1\\2//3");
    EXPECT_EQ(tags, "t\\\\&");

    // A refused second path leaves the first one untouched too.
    std::string bad = "b\\:";
    // The first path is fine and the second is refused, so a first path rewritten in place before
    // the refusal would show here.
    EXPECT_EQ(svc.RenameFile(1, a, bad, 0), -1);
    EXPECT_EQ(a, original);
    EXPECT_EQ(bad, "b\\:");
}

}  // namespace
