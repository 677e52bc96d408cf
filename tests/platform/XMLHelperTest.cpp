// The utility library's own contract, beneath the DOM layer: what ParseXML does with the
// handle and with the text it is given.
#include <gtest/gtest.h>

#include <string>

#include "ReplyDom.h"
#include "kuUtil.h"

namespace {

class XMLHelper : public testing::Test {
protected:
    platform::CComInit apartment_;
};

TEST_F(XMLHelper, SetsTheHandleOnlyWhenTheTextIsAccepted) {
    IXMLDOMDocument2Ptr document;
    EXPECT_NE(CXMLHelper::ParseXML("<Response><Act>1</Act></Response>", document), 0);
    EXPECT_TRUE(static_cast<bool>(document));

    // A refusal leaves no document behind, whatever the handle held before.
    for (const char* refused : {"<Response>", "<!DOCTYPE Response><Response/>", ""}) {
        EXPECT_EQ(CXMLHelper::ParseXML(refused, document), 0) << refused;
        EXPECT_FALSE(static_cast<bool>(document)) << refused;
        ASSERT_NE(CXMLHelper::ParseXML("<Response/>", document), 0);
    }
}

TEST_F(XMLHelper, ReadsTheTextUpToItsFirstNul) {
    const std::string trailing("<Response><Act>1</Act></Response>\0<junk", 39);
    const std::string cut("<Response>\0</Response>", 22);
    platform::DomDocument document;
    ASSERT_TRUE(document.Parse(trailing));
    EXPECT_EQ(document.selectNodes("Response/Act").itemText(0), "1");
    EXPECT_FALSE(document.Parse(cut));
}

}  // namespace
