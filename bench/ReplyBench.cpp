// Reply handling as a host sees it, each case beside its baseline in one run. The collection is
// driven the way the reply events drive it: ParseFirstPart with the first part, AppendPart with
// every later one, the completion flag on the last; the time runs until the sink has read what
// it wants and the collection is gone, as OnData returns only after both.
//
//   a 64 MiB get in 64 KiB parts, Size declared     vs one memcpy of 64 MiB into memory not
//                                                      touched before (target <= 1.5);
//   the same without Size (informative)              vs the same memcpy;
//   a 100,000-entry listing in 64 KiB parts, a sink
//   reading every item's path                        vs libxml2 parsing the listing text and
//                                                      copying every child's name and text into
//                                                      strings (target <= 1.3).
// The ratios are printed after the table; bench/README.md says how to run it. JoinTiming.cpp times the join without this
// framework, for the Windows build under Wine.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ReplyParts.h"
#include "SplitReply.h"
#include "reply/CYmStorageDataCollection.h"

namespace {

using reVaduzor::CYmStorageDataCollection;
using testsupport::FirstPart;
using testsupport::Response;

const std::size_t kPart = 64 * 1024;
const std::size_t kFile = 64 * 1024 * 1024;
const int kEntries = 100000;

// Feeds parts to a new collection as OnData would and returns it finished.
void Feed(CYmStorageDataCollection& collection, const benchsupport::ReplyParts& parts) {
    collection.ParseFirstPart(parts.parts.front(), parts.lengths.front(),
                              parts.parts.size() == 1 ? 1 : 0);
    for (std::size_t i = 1; i < parts.parts.size(); ++i) {
        collection.AppendPart(parts.parts[i], parts.lengths[i], i + 1 == parts.parts.size() ? 1 : 0);
    }
}

void Join(benchmark::State& state, bool declareSize) {
    const std::string file(kFile, 'b');
    const std::string fields =
        "<Status>0</Status>" +
        (declareSize ? "<Size>" + std::to_string(kFile) + "</Size>" : std::string());
    const benchsupport::ReplyParts parts =
        benchsupport::SplitReply(FirstPart(Response(2, fields)), file, kPart);
    for (auto _ : state) {
        CYmStorageDataCollection collection;
        collection.SetType(2);
        Feed(collection, parts);
        int length = 0;
        benchmark::DoNotOptimize(collection.GetItem(0)->GetData(&length));
        if (static_cast<std::size_t>(length) != kFile) {
            state.SkipWithError("joined payload has the wrong length");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFile));
}

void JoinParts(benchmark::State& state) { Join(state, true); }
void JoinPartsWithoutSize(benchmark::State& state) { Join(state, false); }

void JoinBaselineMemcpy(benchmark::State& state) {
    const std::string source(kFile, 'b');
    for (auto _ : state) {
        // A block this large comes straight from the system: its pages are new every time.
        char* target = static_cast<char*>(std::malloc(kFile + 1));
        std::memcpy(target, source.data(), kFile);
        target[kFile] = 0;
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        std::free(target);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFile));
}

// A listing as the storage service writes it: one line, files and folders by full path, each
// with its last update.
std::string Listing() {
    std::string listing = "<?xml version='1.0' encoding='UTF-8'?><Folder>";
    char entry[128];
    for (int i = 0; i < kEntries; ++i) {
        const int n =
            i % 10 == 0
                ? std::snprintf(entry, sizeof entry,
                                "<FolderName LastUpdate=\"2026-12-%02dT10:%02d:00Z\">"
                                "/docs/reports/folder%06d</FolderName>",
                                i % 28 + 1, i % 60, i)
                : std::snprintf(entry, sizeof entry,
                                "<FileName LastUpdate=\"2026-12-%02dT10:%02d:00Z\">"
                                "/docs/reports/report%06d.txt</FileName>",
                                i % 28 + 1, i % 60, i);
        listing.append(entry, static_cast<std::size_t>(n));
    }
    return listing + "</Folder>";
}

// As a host's heap is after other work: a large block freed just before, which the first time
// raises glibc's mmap threshold (and its trim threshold with it) to that size, so that later
// blocks below it come from the heap and its top is given back only past twice that.
constexpr std::size_t kOtherWork = std::size_t{24} << 20;
void OtherWorkFreedALargeBlock(benchmark::State& state) {
    state.PauseTiming();
    auto* block = static_cast<unsigned char*>(std::malloc(kOtherWork));
    for (std::size_t at = 0; block && at < kOtherWork; at += 4096) {
        block[at] = 1;
    }
    benchmark::DoNotOptimize(block);
    std::free(block);
    state.ResumeTiming();
}

void ReadListing(benchmark::State& state) {
    const benchsupport::ReplyParts parts = benchsupport::SplitReply(
        FirstPart(Response(1, "<Status>0</Status><DiskID>2</DiskID><PathName>/docs/reports"
                              "</PathName><LastUpdate>2026-12-23 10:00:00</LastUpdate>"
                              "<DataType>text/xml</DataType>")),
        Listing(), kPart);
    const bool afterOtherWork = state.range(0) != 0;
    for (auto _ : state) {
        if (afterOtherWork) {
            OtherWorkFreedALargeBlock(state);
        }
        CYmStorageDataCollection collection;
        collection.SetType(1);
        Feed(collection, parts);
        // The sink: every item's path.
        std::size_t seen = 0;
        const int count = collection.GetCount();
        for (int i = 0; i < count; ++i) {
            const std::string& path = collection.GetItem(i)->GetPathName();
            seen += path.size() + static_cast<unsigned char>(path[0]);
        }
        benchmark::DoNotOptimize(seen);
        if (count != kEntries) {
            state.SkipWithError("the listing lost entries");
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

// What a host would do with libxml2 alone: parse, then keep every child's name and text.
void ListingBaselineLibxml2(benchmark::State& state) {
    const std::string listing = Listing();
    const bool afterOtherWork = state.range(0) != 0;
    for (auto _ : state) {
        if (afterOtherWork) {
            OtherWorkFreedALargeBlock(state);
        }
        xmlDoc* document = xmlReadMemory(listing.data(), static_cast<int>(listing.size()), nullptr,
                                         nullptr, XML_PARSE_NONET);
        const xmlNode* folder = xmlDocGetRootElement(document);
        std::vector<std::pair<std::string, std::string>> entries;
        entries.reserve(xmlChildElementCount(const_cast<xmlNode*>(folder)));
        for (const xmlNode* child = folder->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) {
                continue;
            }
            const xmlNode* text = child->children;
            if (text && !text->next && text->type == XML_TEXT_NODE) {
                entries.emplace_back(reinterpret_cast<const char*>(child->name),
                                     reinterpret_cast<const char*>(text->content));
            } else {
                xmlChar* content = xmlNodeGetContent(child);
                entries.emplace_back(reinterpret_cast<const char*>(child->name),
                                     reinterpret_cast<const char*>(content));
                xmlFree(content);
            }
        }
        benchmark::DoNotOptimize(entries.data());
        if (entries.size() != static_cast<std::size_t>(kEntries)) {
            state.SkipWithError("the baseline lost entries");
        }
        xmlFreeDoc(document);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

// The listing pair runs first, in the heap of a fresh process as a host's first listing sees it:
// the join cases free 64 MiB blocks, which raises glibc's mmap threshold and changes what every
// later allocation of either case costs.
// Argument 1: the same after other work freed a large block, as a host's later listings see it.
BENCHMARK(ReadListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListingBaselineLibxml2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JoinParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JoinPartsWithoutSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JoinBaselineMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each case's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A target of 0 prints the ratio without judging it. With repetitions, the medians.
    void PrintRatio(const char* name, const char* baseline, double target) const {
        const auto a = Find(name);
        const auto b = Find(baseline);
        if (a == times_.end() || b == times_.end() || b->second <= 0) {
            return;
        }
        const double ratio = a->second / b->second;
        if (target > 0) {
            std::printf("%-32s / %-32s = %.2f (target <= %.1f)%s\n", name, baseline, ratio,
                        target, ratio <= target ? "" : "  MISSED");
        } else {
            std::printf("%-32s / %-32s = %.2f\n", name, baseline, ratio);
        }
    }

private:
    std::map<std::string, double>::const_iterator Find(const std::string& name) const {
        const auto median = times_.find(name + "_median");
        return median != times_.end() ? median : times_.find(name);
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("JoinParts/real_time", "JoinBaselineMemcpy/real_time", 1.5);
    reporter.PrintRatio("JoinPartsWithoutSize/real_time", "JoinBaselineMemcpy/real_time", 0);
    reporter.PrintRatio("ReadListing/0/real_time", "ListingBaselineLibxml2/0/real_time", 1.3);
    reporter.PrintRatio("ReadListing/1/real_time", "ListingBaselineLibxml2/1/real_time", 1.3);
    benchmark::Shutdown();
    return 0;
}
