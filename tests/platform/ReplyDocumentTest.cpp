// One table of replies, read the way the reply readers read them, on both platforms: the same
// rows give the same fields on Linux (libxml2) and on Windows (MSXML).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DoubleByte.h"
#include "ReplyDom.h"

namespace {

constexpr const char* kNoMatch = nullptr;
constexpr std::array<const char*, 6> kFieldPaths = {
    "Response/Act",    "Response/Status",   "Response/LastUpdate",
    "Response/DiskID", "Response/PathName", "Response/DataType"};

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ReplyRow {
    const char* label;
    std::string xml;
    bool parses;
    // Act, Status, LastUpdate, DiskID, PathName, DataType: the first match's text or kNoMatch.
    std::array<const char*, 6> fields;
    bool listing;     // whether the text has a "Folder" to list
    Entries folder;   // (name, text) of each child of "Folder"
    unsigned codePage = 0;  // 0: whatever the process starts with (C locale, code page 1252)
};

constexpr std::array<const char*, 6> kNone = {kNoMatch, kNoMatch, kNoMatch,
                                              kNoMatch, kNoMatch, kNoMatch};

ReplyRow Reply(const char* label, std::string xml, std::array<const char*, 6> fields) {
    return ReplyRow{label, std::move(xml), true, fields, false, {}};
}

ReplyRow Listing(const char* label, std::string xml, Entries folder) {
    return ReplyRow{label, std::move(xml), true, kNone, true, std::move(folder)};
}

ReplyRow Refused(const char* label, std::string xml) {
    return ReplyRow{label, std::move(xml), false, kNone, false, {}};
}

ReplyRow In(unsigned codePage, ReplyRow row) {
    row.codePage = codePage;
    return row;
}

std::string Laughs() {
    std::string dtd = "<!DOCTYPE Response [<!ENTITY lol0 'lol'>";
    for (int level = 1; level <= 10; ++level) {
        dtd += "<!ENTITY lol" + std::to_string(level) + " '";
        for (int copy = 0; copy < 10; ++copy) {
            dtd += "&lol" + std::to_string(level - 1) + ";";
        }
        dtd += "'>";
    }
    return dtd + "]><Response><PathName>&lol10;</PathName></Response>";
}

// "中文" in each encoding, and a path around it.
#define ZW_GBK "\xD6\xD0\xCE\xC4"
#define ZW_BIG5 "\xA4\xA4\xA4\xE5"
#define ZW_UTF8 "\xE4\xB8\xAD\xE6\x96\x87"
#define DECL(encoding) "<?xml version=\"1.0\" encoding=\"" encoding "\"?>\n"

const std::vector<ReplyRow> kRows = {
    Reply("plain",
          DECL("gb2312") "<Response><Act>2</Act><Status>0</Status>"
                         "<LastUpdate>2024-05-06 07:08:09</LastUpdate><DiskID>3</DiskID>"
                         "<PathName>\\docs\\a.txt</PathName><DataType>1</DataType></Response>",
          {"2", "0", "2024-05-06 07:08:09", "3", "\\docs\\a.txt", "1"}),
    Reply("first_of_several_matches",
          "<Response><Status>1</Status><Other><Status>9</Status></Other><Status>2</Status>"
          "<PathName>first</PathName><PathName>second</PathName></Response>",
          {kNoMatch, "1", kNoMatch, kNoMatch, "first", kNoMatch}),
    Reply("missing_elements", "<Response><Act>5</Act></Response>",
          {"5", kNoMatch, kNoMatch, kNoMatch, kNoMatch, kNoMatch}),
    Reply("other_root", "<Reply><Act>1</Act><Status>0</Status></Reply>", kNone),
    Reply("grandchildren_are_not_children", "<Response><Body><Act>1</Act></Body></Response>",
          kNone),
    Reply("empty_text",
          "<Response><Act></Act><Status/><LastUpdate>   </LastUpdate><DiskID>\n\t</DiskID>"
          "<PathName><!-- none --></PathName><DataType><![CDATA[]]></DataType></Response>",
          {"", "", "", "", "", ""}),
    Reply("numbers_are_text",
          "<Response><Act>  2</Act><Status>-5</Status><LastUpdate>12abc</LastUpdate>"
          "<DiskID>  +12 </DiskID><PathName> - 5</PathName><DataType>\n 7x\n</DataType>"
          "</Response>",
          {"2", "-5", "12abc", "+12", "- 5", "7x"}),
    Reply("markup_inside_text",
          "<Response><PathName>a<!--x-->b</PathName><LastUpdate>2024<?pi x?>-01</LastUpdate>"
          "<DataType> <![CDATA[ raw ]]> </DataType><Status>a <i> b </i> c</Status>"
          "<Act>a\n\n  b</Act></Response>",
          {"a\n\n  b", "a  b  c", "2024-01", kNoMatch, "ab", " raw "}),
    // White space between elements joins their text with one space; trimming stops at CDATA.
    Reply("text_joined_as_msxml_joins_it",
          "<Response><Act>a<i>x</i> <i>y</i></Act>"
          "<Status><i>a</i>\n  <!--c-->\n  <i>b</i>\n</Status>"
          "<LastUpdate> <![CDATA[ raw ]]> </LastUpdate><DiskID>a<i> <j>x</j></i></DiskID>"
          "<PathName><![CDATA[x]]> <![CDATA[y]]></PathName>"
          "<DataType>a <![CDATA[ ]]> <![CDATA[ ]]> b</DataType></Response>",
          {"ax y", "a b", " raw ", "ax", "xy", "a     b"}),
    Reply("entities_and_character_references",
          "<Response><PathName>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;</PathName></Response>",
          {kNoMatch, kNoMatch, kNoMatch, kNoMatch, "&<>\"'AB", kNoMatch}),
    Reply("characters_outside_the_code_page",
          "<Response><PathName>a&#x4E2D;b</PathName><LastUpdate>" ZW_UTF8 "</LastUpdate>"
          "</Response>",
          {kNoMatch, kNoMatch, "??", kNoMatch, "a?b", kNoMatch}),
    Reply("default_namespace_ignored", "<Response xmlns=\"urn:x\"><Act>4</Act></Response>",
          {"4", kNoMatch, kNoMatch, kNoMatch, kNoMatch, kNoMatch}),
    Reply("byte_order_mark", "\xEF\xBB\xBF<Response><Act>1</Act></Response>",
          {"1", kNoMatch, kNoMatch, kNoMatch, kNoMatch, kNoMatch}),

    Listing("listing_whitespace_and_comments",
            DECL("gb2312") "<Folder>\n"
                           "  <FolderName>sub</FolderName>\n"
                           "  <!-- entries -->\n"
                           "  <FileName> a.txt </FileName>\n"
                           "\n"
                           "  <FileName>b.txt</FileName>\n"
                           "</Folder>\n",
            {{"FolderName", "sub"}, {"#comment", " entries "}, {"FileName", "a.txt"},
             {"FileName", "b.txt"}}),
    Listing("listing_nested_elements",
            "<Folder><FileName>a<Size>12</Size>b</FileName>"
            "<FolderName>\n  <Name> x </Name>\n</FolderName></Folder>",
            {{"FileName", "a12b"}, {"FolderName", "x"}}),
    Listing("listing_indented_entry_and_joined_cdata",
            "<Folder><![CDATA[x]]>\n<![CDATA[y]]>\n"
            "<FileName>\n  <Name>a.txt</Name>\n  <Size>12</Size>\n</FileName></Folder>",
            {{"#cdata-section", "xy"}, {"FileName", "a.txt 12"}}),
    Listing("listing_other_nodes",
            "<Folder>  loose  <![CDATA[ raw ]]><?note some data?><FileName/></Folder>",
            {{"#text", "loose"}, {"#cdata-section", " raw "}, {"note", "some data"},
             {"FileName", ""}}),
    Listing("listing_empty", "<Folder>\n  \n</Folder>", {}),
    Listing("listing_prefixed_names",
            "<Folder xmlns:s=\"urn:s\"><s:FileName>a</s:FileName></Folder>",
            {{"s:FileName", "a"}}),

    Refused("malformed_unclosed", "<Response><Act>1</Response>"),
    Refused("malformed_undefined_entity", "<Response><Act>&nbsp;</Act></Response>"),
    Refused("malformed_two_roots", "<Response/><Response/>"),
    Refused("malformed_unclosed_prolog_comment", "<!-- <Response/>"),
    Refused("malformed_text_only", "just text"),
    Refused("malformed_empty", ""),
    Refused("malformed_invalid_utf8", DECL("UTF-8") "<Response><Act>\xD6\xD0</Act></Response>"),
    Refused("malformed_undeclared_gbk", "<Response><Act>" ZW_GBK "</Act></Response>"),
    Refused("unknown_encoding", DECL("x-unknown") "<Response><Act>1</Act></Response>"),
    Refused("dtd_external_entity_to_a_local_file",
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE Response [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
            "<Response><PathName>&x;</PathName></Response>"),
    Refused("dtd_billion_laughs", Laughs()),
    Refused("dtd_internal_subset",
            "<!DOCTYPE Response [<!ELEMENT Response ANY>]><Response><Act>1</Act></Response>"),
    Refused("dtd_external_subset",
            "<!DOCTYPE Response SYSTEM \"http://127.0.0.1:9/reply.dtd\"><Response/>"),
    Refused("dtd_after_comments_and_instructions",
            "<?xml version=\"1.0\"?><!-- c --><?pi x?>\n<!DOCTYPE Response>"
            "<Response><Act>1</Act></Response>"),
    Refused("dtd_after_byte_order_mark", "\xEF\xBB\xBF<!DOCTYPE Response><Response/>"),
};

// GBK (936). Names must not contain "Big5": that filter picks the cases run under 950.
const std::vector<ReplyRow> kGbkRows = {
    In(936, Reply("gb2312_declared",
                  DECL("gb2312") "<Response><PathName>\\" ZW_GBK "\\a.txt</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, "\\" ZW_GBK "\\a.txt", kNoMatch})),
    In(936, Reply("big5_declared_read_in_gbk",
                  DECL("Big5") "<Response><PathName>" ZW_BIG5 "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_GBK, kNoMatch})),
    In(936, Reply("utf8_declared",
                  DECL("UTF-8") "<Response><PathName>" ZW_UTF8 "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_GBK, kNoMatch})),
    In(936, Reply("no_declaration", "<Response><PathName>" ZW_UTF8 "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_GBK, kNoMatch})),
    In(936, Listing("gb2312_listing",
                    DECL("gb2312") "<Folder>\n <FolderName>" ZW_GBK "</FolderName>\n"
                                   " <!-- " ZW_GBK " -->\n</Folder>",
                    {{"FolderName", ZW_GBK}, {"#comment", " " ZW_GBK " "}})),
    In(936, Refused("gb2312_lead_byte_without_trail_byte",
                    DECL("gb2312") "<Response><PathName>\xD6</PathName></Response>")),
};

// Big5 (950). Names must not contain "DoubleByte".
const std::vector<ReplyRow> kBig5Rows = {
    In(950, Reply("big5_declared",
                  DECL("big5") "<Response><PathName>\\" ZW_BIG5 "\\a.txt</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, "\\" ZW_BIG5 "\\a.txt", kNoMatch})),
    In(950, Reply("gb2312_declared_read_in_big5",
                  DECL("GB2312") "<Response><PathName>" ZW_GBK "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_BIG5, kNoMatch})),
    In(950, Reply("utf8_declared",
                  DECL("UTF-8") "<Response><PathName>" ZW_UTF8 "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_BIG5, kNoMatch})),
    In(950, Reply("no_declaration", "<Response><PathName>" ZW_UTF8 "</PathName></Response>",
                  {kNoMatch, kNoMatch, kNoMatch, kNoMatch, ZW_BIG5, kNoMatch})),
    In(950, Listing("big5_listing",
                    DECL("big5") "<Folder><FileName>" ZW_BIG5 ".txt</FileName></Folder>",
                    {{"FileName", ZW_BIG5 ".txt"}})),
};

void PrintTo(const ReplyRow& row, std::ostream* out) { *out << row.label; }

std::optional<std::string> FirstMatch(const platform::DomDocument& document, const char* path) {
    const platform::DomNodeList matches = document.selectNodes(path);
    if (matches.length() <= 0) {
        return std::nullopt;
    }
    return matches.itemText(0);
}

class ReplyTable : public testing::TestWithParam<ReplyRow> {};

struct ChildrenRead final : platform::DomChildReader {
    void Child(std::string text, bool named, std::string attribute, std::string) override {
        children.emplace_back(text, named);
        attributes.push_back(std::move(attribute));
    }
    std::vector<std::pair<std::string, bool>> children;
    std::vector<std::string> attributes;
};

TEST_P(ReplyTable, ReadsTheSameFieldsOnEveryPlatform) {
    const ReplyRow& row = GetParam();
    std::optional<testsupport::CodePageScope> codePage;
    if (row.codePage != 0) {
        codePage.emplace(row.codePage);
        if (!codePage->active()) {
            if (testsupport::DoubleByteRequired()) {
                FAIL() << "code page " << row.codePage << " is not available";
            }
            GTEST_SKIP() << "not started in code page " << row.codePage;
        }
    }

    platform::CComInit apartment;
    platform::DomDocument document;
    ASSERT_EQ(document.Parse(row.xml), row.parses);
    if (!row.parses) {
        return;
    }
    for (std::size_t field = 0; field < kFieldPaths.size(); ++field) {
        const std::optional<std::string> expected =
            row.fields[field] ? std::optional<std::string>(row.fields[field]) : std::nullopt;
        EXPECT_EQ(FirstMatch(document, kFieldPaths[field]), expected) << kFieldPaths[field];
    }
    if (row.listing) {
        const platform::DomNodeList children = document.childNodesOf("Folder");
        Entries entries;
        for (std::int32_t index = 0; index < children.length(); ++index) {
            entries.emplace_back(children.itemName(index), children.itemText(index));
        }
        EXPECT_EQ(entries, row.folder);
        // The one walk the listing reader takes sees the same children, each name compared
        // with what itemName gives.
        std::vector<std::string> probes = {"FolderName"};
        for (const auto& entry : row.folder) {
            probes.push_back(entry.first);
        }
        for (const std::string& probe : probes) {
            SCOPED_TRACE("name " + probe);
            std::vector<std::pair<std::string, bool>> expected;
            for (const auto& entry : row.folder) {
                expected.emplace_back(entry.second, entry.first == probe);
            }
            ChildrenRead read;
            document.readChildrenOf("Folder", probe.c_str(), nullptr, read);
            EXPECT_EQ(read.children, expected);
        }
    }
}

std::string RowName(const testing::TestParamInfo<ReplyRow>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Default, ReplyTable, testing::ValuesIn(kRows), RowName);
INSTANTIATE_TEST_SUITE_P(DoubleByte, ReplyTable, testing::ValuesIn(kGbkRows), RowName);
INSTANTIATE_TEST_SUITE_P(Big5, ReplyTable, testing::ValuesIn(kBig5Rows), RowName);

// The code a DOM call raised, or 0 when it raised nothing.
template <typename Call>
std::int32_t RaisedCode(Call call) {
    try {
        call();
    } catch (const platform::DomError& error) {
        return error.code();
    }
    return 0;
}

class DomErrors : public testing::Test {
protected:
    platform::CComInit apartment_;
};

TEST_F(DomErrors, DocumentWithoutAParsedTextRaisesInvalidPointer) {
    platform::DomDocument unparsed;
    platform::DomDocument refused;
    ASSERT_FALSE(refused.Parse("<Response>"));
    platform::DomDocument emptied;
    ASSERT_TRUE(emptied.Parse("<Response/>"));
    ASSERT_FALSE(emptied.Parse("<!DOCTYPE Response><Response/>"));
    for (const platform::DomDocument* document : {&unparsed, &refused, &emptied}) {
        EXPECT_EQ(RaisedCode([&] { document->selectNodes("Response"); }),
                  platform::kDomInvalidPointer);
        EXPECT_EQ(RaisedCode([&] { document->childNodesOf("Response"); }),
                  platform::kDomInvalidPointer);
    }
}

TEST_F(DomErrors, ChildNodesOfAMissingPathRaisesInvalidPointer) {
    platform::DomDocument document;
    ASSERT_TRUE(document.Parse("<Response><Act>1</Act></Response>"));
    for (const char* path : {"Folder", "Response/Folder", "Act"}) {
        EXPECT_EQ(RaisedCode([&] { document.childNodesOf(path); }), platform::kDomInvalidPointer)
            << path;
    }
}

TEST_F(DomErrors, ItemOutsideTheListRaisesInvalidPointer) {
    platform::DomDocument document;
    ASSERT_TRUE(document.Parse("<Folder><A>1</A><B>2</B></Folder>"));
    const platform::DomNodeList children = document.childNodesOf("Folder");
    const platform::DomNodeList none = document.selectNodes("Folder/C");
    const platform::DomNodeList empty;
    ASSERT_EQ(children.length(), 2);
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(empty.length(), 0);

    const struct {
        const platform::DomNodeList* list;
        std::int32_t index;
    } cases[] = {{&children, -1}, {&children, 2},  {&children, INT32_MAX},
                 {&none, 0},      {&empty, 0},     {&empty, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedCode([&] { c.list->itemText(c.index); }), platform::kDomInvalidPointer)
            << c.index;
        EXPECT_EQ(RaisedCode([&] { c.list->itemName(c.index); }), platform::kDomInvalidPointer)
            << c.index;
    }
    EXPECT_EQ(children.itemText(1), "2");
}

TEST_F(DomErrors, ListsStayReadableAfterTheirDocumentIsGone) {
    platform::DomNodeList children;
    platform::DomNodeList matches;
    {
        platform::DomDocument document;
        ASSERT_TRUE(document.Parse("<Folder><FileName>a.txt</FileName></Folder>"));
        children = document.childNodesOf("Folder");
        matches = document.selectNodes("Folder/FileName");
        ASSERT_TRUE(document.Parse("<Folder/>"));
    }
    ASSERT_EQ(children.length(), 1);
    EXPECT_EQ(children.itemName(0), "FileName");
    EXPECT_EQ(matches.itemText(0), "a.txt");
}

TEST(ReplyListing, EveryEntryOfALargeListingInOrder) {
    constexpr int kEntries = 20000;
    std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Folder>\n";
    for (int entry = 0; entry < kEntries; ++entry) {
        xml += entry % 10 == 0 ? "  <FolderName>d" : "  <FileName>f";
        xml += std::to_string(entry);
        xml += entry % 10 == 0 ? "</FolderName>\n" : "</FileName>\n";
    }
    xml += "</Folder>\n";

    platform::CComInit apartment;
    platform::DomDocument document;
    ASSERT_TRUE(document.Parse(xml));
    const platform::DomNodeList children = document.childNodesOf("Folder");
    ASSERT_EQ(children.length(), kEntries);
    for (std::int32_t entry = 0; entry < kEntries; ++entry) {
        const bool folder = entry % 10 == 0;
        ASSERT_EQ(children.itemName(entry), folder ? "FolderName" : "FileName");
        ASSERT_EQ(children.itemText(entry), (folder ? "d" : "f") + std::to_string(entry));
    }
}

}  // namespace
