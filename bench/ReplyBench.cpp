// Reply handling against its yardsticks, each case beside its baseline in one run:
//   joining a 256 MiB reply in 64 KiB parts       vs one memcpy of 256 MiB (target <= 1.5);
//   a folder listing of 100,000 entries, from the
//   first part to the last item                   vs libxml2 parsing the listing and reading
//                                                    every child's name and text (target <= 1.3).
// The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ReplyParts.h"
#include "reply/CYmStorageDataCollection.h"

namespace {

using reVaduzor::CYmStorageDataCollection;
using testsupport::FirstPart;
using testsupport::Response;
using testsupport::Shared;

const std::size_t kPart = 64 * 1024;
const std::size_t kFile = 256 * 1024 * 1024;
const int kEntries = 100000;

void JoinParts(benchmark::State& state) {
    const std::string first = FirstPart(Response(2, "<Status>0</Status>"), std::string(kPart, 'a'));
    const auto firstPart = Shared(first);
    const auto part = Shared(std::string(kPart, 'b'));
    const std::size_t later = kFile / kPart - 1;
    for (auto _ : state) {
        CYmStorageDataCollection collection;
        collection.SetType(2);
        collection.ParseFirstPart(firstPart, static_cast<int>(first.size()), 0);
        for (std::size_t i = 1; i <= later; ++i) {
            collection.AppendPart(part, static_cast<int>(kPart), i == later ? 1 : 0);
        }
        int length = 0;
        benchmark::DoNotOptimize(collection.GetItem(0)->GetData(&length));
        if (static_cast<std::size_t>(length) != kFile) {
            state.SkipWithError("joined payload has the wrong length");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFile));
}

void JoinBaselineMemcpy(benchmark::State& state) {
    std::vector<char> source(kFile, 'b');
    for (auto _ : state) {
        char* target = static_cast<char*>(std::malloc(kFile + 1));
        std::memcpy(target, source.data(), kFile);
        target[kFile] = 0;
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        std::free(target);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFile));
}

std::string Listing() {
    std::string listing = "<Folder>\n";
    char entry[96];
    for (int i = 0; i < kEntries; ++i) {
        const int n = i % 10 == 0
                          ? std::snprintf(entry, sizeof entry,
                                          "  <FolderName>/docs/reports/folder%06d/</FolderName>\n", i)
                          : std::snprintf(entry, sizeof entry,
                                          "  <File>/docs/reports/report%06d.txt</File>\n", i);
        listing.append(entry, static_cast<std::size_t>(n));
    }
    return listing + "</Folder>\n";
}

void ReadListing(benchmark::State& state) {
    const std::string part =
        FirstPart(Response(1, "<Status>0</Status><DiskID>2</DiskID><LastUpdate>2026-12-23 10:00:00"
                              "</LastUpdate><PathName>/docs/reports/</PathName>"),
                  Listing());
    const auto bytes = Shared(part);
    for (auto _ : state) {
        CYmStorageDataCollection collection;
        collection.SetType(1);
        collection.ParseFirstPart(bytes, static_cast<int>(part.size()), 1);
        if (collection.GetCount() != kEntries) {
            state.SkipWithError("the listing lost entries");
        }
        benchmark::DoNotOptimize(collection.GetItem(kEntries - 1));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

void ListingBaselineLibxml2(benchmark::State& state) {
    const std::string listing = Listing();
    for (auto _ : state) {
        xmlDoc* document = xmlReadMemory(listing.data(), static_cast<int>(listing.size()), nullptr,
                                         nullptr, XML_PARSE_NONET);
        std::size_t seen = 0;
        for (xmlNode* child = xmlDocGetRootElement(document)->children; child;
             child = child->next) {
            if (child->type != XML_ELEMENT_NODE) {
                continue;
            }
            xmlChar* text = xmlNodeGetContent(child);
            seen += std::strlen(reinterpret_cast<const char*>(child->name)) +
                    std::strlen(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
        benchmark::DoNotOptimize(seen);
        xmlFreeDoc(document);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

BENCHMARK(JoinParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JoinBaselineMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListingBaselineLibxml2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each case's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* name, const char* baseline, double target) const {
        const auto a = times_.find(name);
        const auto b = times_.find(baseline);
        if (a == times_.end() || b == times_.end() || b->second <= 0) {
            return;
        }
        const double ratio = a->second / b->second;
        std::printf("%-26s / %-26s = %.2f (target <= %.1f)%s\n", name, baseline, ratio, target,
                    ratio <= target ? "" : "  MISSED");
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("JoinParts/real_time", "JoinBaselineMemcpy/real_time", 1.5);
    reporter.PrintRatio("ReadListing/real_time", "ListingBaselineLibxml2/real_time", 1.3);
    benchmark::Shutdown();
    return 0;
}
