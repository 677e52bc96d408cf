// Joining a 64 MiB get in 64 KiB parts, timed without a benchmark framework so that the
// Windows build can run it under Wine (see bench/README.md). The cases take turns, so that a
// busy machine slows each alike; each prints its median beside one memcpy of the same bytes
// into memory not touched before, and the ratio. Not a test: it judges nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ReplyParts.h"
#include "SplitReply.h"
#include "reply/CYmStorageDataCollection.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::size_t kPart = 64 * 1024;
const std::size_t kFile = 64 * 1024 * 1024;
const int kRounds = 15;

double Milliseconds(Clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One reply fed to a collection as OnData feeds it; false when the payload came out wrong.
bool Join(const benchsupport::ReplyParts& parts, double& milliseconds) {
    const Clock::time_point start = Clock::now();
    bool whole = false;
    {
        reVaduzor::CYmStorageDataCollection collection;
        collection.SetType(2);
        collection.ParseFirstPart(parts.parts.front(), parts.lengths.front(), 0);
        for (std::size_t i = 1; i < parts.parts.size(); ++i) {
            collection.AppendPart(parts.parts[i], parts.lengths[i],
                                  i + 1 == parts.parts.size() ? 1 : 0);
        }
        int length = 0;
        const unsigned char* data = collection.GetItem(0)->GetData(&length);
        whole = data && static_cast<std::size_t>(length) == kFile && data[kFile - 1] == 'b';
    }
    milliseconds = Milliseconds(Clock::now() - start);
    return whole;
}

double Memcpy(const std::string& source) {
    const Clock::time_point start = Clock::now();
    // A block this large comes straight from the system: its pages are new every time.
    auto* target = static_cast<char*>(std::malloc(kFile + 1));
    if (target == nullptr) {
        std::fprintf(stderr, "no memory for the baseline\n");
        std::exit(1);
    }
    std::memcpy(target, source.data(), kFile);
    target[kFile] = 0;
    volatile char seen = target[kFile / 2];
    static_cast<void>(seen);
    std::free(target);
    return Milliseconds(Clock::now() - start);
}

benchsupport::ReplyParts Reply(const std::string& file, bool declareSize) {
    const std::string fields =
        "<Status>0</Status>" +
        (declareSize ? "<Size>" + std::to_string(kFile) + "</Size>" : std::string());
    return benchsupport::SplitReply(testsupport::FirstPart(testsupport::Response(2, fields)), file,
                                    kPart);
}

}  // namespace

int main() {
    const std::string file(kFile, 'b');
    const benchsupport::ReplyParts withSize = Reply(file, true);
    const benchsupport::ReplyParts withoutSize = Reply(file, false);
    std::vector<double> sized, unsized, copied;
    for (int round = 0; round < kRounds; ++round) {
        double time = 0;
        if (round == 0 && (!Join(withSize, time) || !Join(withoutSize, time))) {
            std::fprintf(stderr, "joined payload is wrong\n");
            return 1;
        }
        Join(withSize, time);
        sized.push_back(time);
        Join(withoutSize, time);
        unsized.push_back(time);
        copied.push_back(Memcpy(file));
    }
    const double baseline = Median(copied);
    std::printf("64 MiB in 64 KiB parts, median of %d\n", kRounds);
    std::printf("  memcpy into new memory   %8.2f ms\n", baseline);
    std::printf("  join, Size declared      %8.2f ms  ratio %.2f (target <= 1.5)%s\n",
                Median(sized), Median(sized) / baseline,
                Median(sized) / baseline <= 1.5 ? "" : "  MISSED");
    std::printf("  join, no Size            %8.2f ms  ratio %.2f\n", Median(unsized),
                Median(unsized) / baseline);
    return 0;
}
