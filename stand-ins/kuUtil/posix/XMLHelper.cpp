// libxml2 with no entity substitution, no network and no DTD loading. The prolog scan has
// already refused any DTD; the internal-subset hook and the check of the finished document
// only guard against a DTD the scan might miss.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>

#include "Prolog.h"
#include "kuUtil.h"

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT;

void StopAtInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parser->wellFormed = 0;
    xmlStopParser(parser);
}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const noexcept {
        xmlFreeDoc(parser->myDoc);
        parser->myDoc = nullptr;
        xmlFreeParserCtxt(parser);
    }
};

xmlDoc* Parse(const char* bytes, std::size_t length, const kuutil::Charset& charset) {
    if (length > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreateMemoryParserCtxt(bytes, static_cast<int>(length)));
    if (!parser) {
        return nullptr;
    }
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    parser->sax->internalSubset = StopAtInternalSubset;
    parser->sax->externalSubset = nullptr;
    // The declared encoding was checked by the scan; set the decoder here so that gb2312
    // reads as GBK, as on Windows.
    if (std::strcmp(charset.iconvName, "UTF-8") != 0) {
        xmlCharEncodingHandler* decoder = xmlFindCharEncodingHandler(charset.iconvName);
        if (decoder == nullptr || xmlSwitchToEncoding(parser.get(), decoder) != 0) {
            return nullptr;
        }
        parser->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(charset.iconvName));
    }
    xmlParseDocument(parser.get());
    xmlDoc* document = parser->myDoc;
    if (!parser->wellFormed || document == nullptr || document->intSubset != nullptr ||
        document->extSubset != nullptr) {
        return nullptr;
    }
    parser->myDoc = nullptr;
    return document;
}

}  // namespace

int CXMLHelper::ParseXML(const std::string& text, IXMLDOMDocument2Ptr& document) {
    document.reset();
    static const bool initialised = (xmlInitParser(), true);
    static_cast<void>(initialised);

    const char* bytes = text.c_str();
    const std::size_t length = std::strlen(bytes);
    const kuutil::Prolog prolog = kuutil::ScanProlog(std::string_view(bytes, length));
    if (!prolog.accepted) {
        return 0;
    }
    document.reset(Parse(bytes, length, *prolog.charset));
    return document ? 1 : 0;
}
