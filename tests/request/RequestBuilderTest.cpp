/*
 * Compares whole request documents from CRequestBuilder with literal text, byte by byte. A builder
 * writes the XML declaration and both ids from its constructor arguments, the Add calls append
 * elements, and Finish gives the text with the closing Request tag. Most expected texts start from
 * one shared opening, and tables of member pointers run the same values through each listed text
 * or integer method. The last tests leave the builder and check which encoding name CreVaduzorSvc
 * derives from the region given to Initialize.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

#include "request/CRequestBuilder.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CRequestBuilder;

// Matches only a builder made with "gb2312", "app" and "u1"; change those arguments in a test and
// its expected text must change as well.
const std::string kOpening =
    "<?xml version='1.0' encoding='gb2312'?><Request><APPID>app</APPID><UID>u1</UID>";

// Single-quoted declaration, then both ids, escaped like any text value; empty ids keep both tags.
TEST(RequestBuilder, OpeningCarriesEncodingAndIds) {
    const struct {
        const char* encoding;
        const char* appId;
        const char* userId;
        const char* document;
    } cases[] = {
        {"gb2312", "app", "u1",
         "<?xml version='1.0' encoding='gb2312'?><Request><APPID>app</APPID><UID>u1</UID>"
         "</Request>"},
        {"big5", "app", "u1",
         "<?xml version='1.0' encoding='big5'?><Request><APPID>app</APPID><UID>u1</UID>"
         "</Request>"},
        {"gb2312", "a&<p>", "<u&1>",
         "<?xml version='1.0' encoding='gb2312'?><Request>"
         "<APPID>a&amp;&lt;p&gt;</APPID><UID>&lt;u&amp;1&gt;</UID></Request>"},
        {"big5", "", "",
         "<?xml version='1.0' encoding='big5'?><Request><APPID></APPID><UID></UID></Request>"},
    };
    for (const auto& c : cases) {
        CRequestBuilder request(c.encoding, c.appId, c.userId);
        EXPECT_EQ(request.Finish(), c.document);
    }
}

// The operations decide the order; the builder neither sorts nor drops repeated elements.
TEST(RequestBuilder, AppendsElementsInTheOrderAdded) {
    CRequestBuilder request("gb2312", "app", "u1");
    request.AddTags("t");
    request.AddDiskID(2);
    request.AddAct("05");
    request.AddPathName("/p");
    request.AddDiskID(3);
    EXPECT_EQ(request.Finish(), kOpening +
                                    "<Tags>t</Tags><DiskID>2</DiskID><Act>05</Act>"
                                    "<PathName>/p</PathName><DiskID>3</DiskID></Request>");
}

// The document holding one element and nothing else.
std::string WithOneElement(const std::string& tag, const std::string& written) {
    return kOpening + "<" + tag + ">" + written + "</" + tag + "></Request>";
}

struct TextElement {
    const char* tag;
    // The member pointer lets one loop call each method, so a method fits this table only if it
    // takes a single string_view and returns nothing.
    void (CRequestBuilder::*add)(std::string_view);
};

// A new text method is tested for escaping only once it has a row here; the order of rows has no
// effect, as each pair of method and value gets its own builder.
const TextElement kTextElements[] = {
    {"Act", &CRequestBuilder::AddAct},
    {"DataType", &CRequestBuilder::AddDataType},
    {"FolderName", &CRequestBuilder::AddFolderName},
    {"LastUpdate", &CRequestBuilder::AddLastUpdate},
    {"NewName", &CRequestBuilder::AddNewName},
    {"PathName", &CRequestBuilder::AddPathName},
    {"SubFolder", &CRequestBuilder::AddSubFolder},
    {"Tags", &CRequestBuilder::AddTags},
};

// Only & < > are replaced; quotes, existing entities and code-page bytes pass byte for byte.
const struct {
    std::string value;
    // An ampersand is escaped even where it already starts an entity: the five bytes &amp; come
    // out as the nine bytes &amp;amp;.
    std::string written;
} kTextValues[] = {
    {"", ""},
    {"plain", "plain"},
    {"a&b", "a&amp;b"},
    {"<x>", "&lt;x&gt;"},
    {"&&<<>>", "&amp;&amp;&lt;&lt;&gt;&gt;"},
    {"&amp;", "&amp;amp;"},
    {"it's \"q\"", "it's \"q\""},
    {"\\a//b%:", "\\a//b%:"},
    {" \t lead and trail \t ", " \t lead and trail \t "},
    {"\x95\x5C\xB0\xA1\xFF", "\x95\x5C\xB0\xA1\xFF"},
};

// Path rules play no part at this level: a backslash, a double slash, a percent sign and a colon
// all reach the document as given, even through AddPathName.
TEST(RequestBuilder, TextElementsEscapeMarkupAndKeepEverythingElse) {
    for (const TextElement& element : kTextElements) {
        for (const auto& value : kTextValues) {
            CRequestBuilder request("gb2312", "app", "u1");
            (request.*element.add)(value.value);
            EXPECT_EQ(request.Finish(), WithOneElement(element.tag, value.written))
                << element.tag << " with \"" << value.value << "\"";
        }
    }
}

// Values of any length, also ones that escaping makes several times longer, are written whole.
TEST(RequestBuilder, LongValuesAreWrittenWhole) {
    for (const int repeats : {1, 40, 3000}) {
        std::string value;
        std::string written;
        for (int i = 0; i < repeats; ++i) {
            // Each piece grows from 6 to 16 bytes, so 3000 repeats turn 18000 bytes into 48000.
            // The second element checks that writing goes on correctly after a long one.
            value += "ab&<c>";
            written += "ab&amp;&lt;c&gt;";
        }
        CRequestBuilder request("gb2312", "app", "u1");
        request.AddPathName(value);
        request.AddTags(value);
        EXPECT_EQ(request.Finish(), kOpening + "<PathName>" + written + "</PathName><Tags>" +
                                        written + "</Tags></Request>")
            << repeats;
    }
}

TEST(RequestBuilder, IntegerElementsAreSignedDecimal) {
    const struct {
        const char* tag;
        void (CRequestBuilder::*add)(int);
    } elements[] = {
        {"DiskID", &CRequestBuilder::AddDiskID},
        {"Option", &CRequestBuilder::AddOption},
    };
    // INT_MIN has no positive counterpart in int, so a conversion that negates first and then
    // prints digits would fail on that row.
    const struct {
        int value;
        const char* written;
    } values[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {-42, "-42"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const auto& element : elements) {
        for (const auto& value : values) {
            CRequestBuilder request("gb2312", "app", "u1");
            (request.*element.add)(value.value);
            EXPECT_EQ(request.Finish(), WithOneElement(element.tag, value.written))
                << element.tag << " " << value.value;
        }
    }
}

// The whole region must match, with no trimming and no prefix match: " CN" and "CNX" both give
// big5, as does an empty region.
TEST(RequestEncoding, OnlyRegionCnIgnoringCaseDeclaresGb2312) {
    const struct {
        const char* region;
        const char* encoding;
    } cases[] = {
        {"CN", "gb2312"}, {"cn", "gb2312"}, {"Cn", "gb2312"}, {"cN", "gb2312"},
        {"TW", "big5"},   {"HK", "big5"},   {"", "big5"},     {"CNX", "big5"},
        {"C", "big5"},    {"N", "big5"},    {" CN", "big5"},  {"CN ", "big5"},
        {"XCN", "big5"},
    };
    for (const auto& c : cases) {
        reVaduzor::CreVaduzorSvc svc;
        svc.Initialize("app", "u1", c.region);
        EXPECT_EQ(svc.GetEncoding(), c.encoding) << "region \"" << c.region << "\"";
    }
}

// The region is read for each request, so a later Initialize changes the declaration.
TEST(RequestEncoding, FollowsTheLatestInitialize) {
    reVaduzor::CreVaduzorSvc svc;
    // Before the first Initialize the answer is already big5, the same as for a region other than
    // CN.
    EXPECT_EQ(svc.GetEncoding(), "big5");
    svc.Initialize("app", "u1", "CN");
    EXPECT_EQ(svc.GetEncoding(), "gb2312");
    svc.Initialize("app", "u1", "TW");
    EXPECT_EQ(svc.GetEncoding(), "big5");
    svc.Initialize("app", "u1", "cn");
    EXPECT_EQ(svc.GetEncoding(), "gb2312");
}

}  // namespace
