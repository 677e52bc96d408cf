// A 100,000-entry folder listing read through the reply DOM, against libxml2 parsing the same
// text and walking the children itself: the DOM layer should cost little on top (about 1.3x).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <string>

#include "ReplyDom.h"

namespace {

// Builds 100,000 entries in which every tenth is a folder: entry 0 gives folder0, entry 1 gives
// docs/file1.txt. The text is plain ASCII, so the same bytes are valid under either declared
// encoding and only the declaration differs.
std::string Listing(const char* encoding) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"";
    xml += encoding;
    xml += "\"?>\n<Folder>\n";
    for (int entry = 0; entry < 100000; ++entry) {
        xml += entry % 10 == 0 ? "  <FolderName>folder" : "  <FileName>docs/file";
        xml += std::to_string(entry);
        xml += entry % 10 == 0 ? "</FolderName>\n" : ".txt</FileName>\n";
    }
    return xml + "</Folder>\n";
}

const char* EncodingOf(const benchmark::State& state) {
    return state.range(0) == 0 ? "UTF-8" : "gb2312";
}

// The text is built before the loop and so isn't timed. Each pass pays for parsing, for reading
// every child and for destroying the document, to match the baseline, which frees its tree inside
// the loop.
void BM_ReplyDomListing(benchmark::State& state) {
    const std::string xml = Listing(EncodingOf(state));
    for (auto _ : state) {
        host::DomDocument document;
        if (!document.Parse(xml)) {
            state.SkipWithError("refused");
            return;
        }
        const host::DomNodeList children = document.childNodesOf("Folder");
        std::size_t bytes = 0;
        for (std::int32_t index = 0; index < children.length(); ++index) {
            bytes += children.itemText(index).size() + children.itemName(index).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_PlainLibxml2Listing(benchmark::State& state) {
    const std::string xml = Listing(EncodingOf(state));
    for (auto _ : state) {
        xmlDoc* document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr,
                                         nullptr, XML_PARSE_NONET);
        std::size_t bytes = 0;
        for (xmlNode* child = xmlDocGetRootElement(document)->children; child;
             child = child->next) {
            // The line breaks and indentation between entries are parsed as text nodes of their
            // own; without this check they would be counted as entries.
            if (child->type != XML_ELEMENT_NODE) {
                continue;
            }
            xmlChar* text = xmlNodeGetContent(child);
            // Making strings of both values adds a copy of each name and text to the baseline's
            // work. The content is a separate allocation by libxml2, hence the xmlFree.
            bytes += std::string(reinterpret_cast<const char*>(text)).size() +
                     std::string(reinterpret_cast<const char*>(child->name)).size();
            xmlFree(text);
        }
        xmlFreeDoc(document);
        benchmark::DoNotOptimize(bytes);
    }
}

// Argument 0 selects UTF-8 and 1 selects gb2312, so rows with the same argument are the ones to
// compare.
BENCHMARK(BM_ReplyDomListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibxml2Listing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
