// Requests of a batch let in by --max-memory: no more bytes in flight than the bound, but one
// request always, whatever its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "Batch.h"
#include "Command.h"
#include "Progress.h"
#include "ScriptedStore.h"

namespace revaduzor_cli {
namespace {

struct MemoryCase {
    const char* maxMemory;
    std::uint64_t bytes;     // each of four jobs
    std::uint64_t framing;   // held besides while each is sent
    std::size_t mostInFlight;
};

class BatchMemoryTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(BatchMemoryTest, HoldsNoMoreThanTheBound) {
    const MemoryCase& c = GetParam();
    testing_store::ScriptedStore store("");
    Command command;
    CLI::App app;
    command.AddTransferOptions(app);
    const std::vector<std::string> args = {"--max-memory", c.maxMemory};
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    std::size_t inFlight = 0;
    std::size_t most = 0;
    std::size_t done = 0;
    command.Run("test", [&](Session& session) {
        std::deque<Job> jobs;
        for (int i = 0; i < 4; ++i) {
            Job job;
            job.bytes = c.bytes;
            job.framing = c.framing;
            job.what = "list";
            job.send = [&] {
                most = std::max(most, ++inFlight);
                return session.storage().ListFolder(command.settings().diskId, "/docs");
            };
            job.done = [&](Reply&) {
                --inFlight;
                ++done;
            };
            jobs.push_back(std::move(job));
        }
        Progress quiet(false, "test");
        RunBatch(command, session, jobs, 4, quiet, false);
        return JsonObject();
    });
    EXPECT_EQ(command.exitCode(), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(most, c.mostInFlight);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BatchMemoryTest,
    testing::Values(MemoryCase{"1G", 1000, 0, 4},      // within the bound: --jobs decides
                    MemoryCase{"2500", 1000, 0, 2},    // two fit, a third would not
                    MemoryCase{"2500", 1000, 1000, 1}, // framing counts while sending
                    MemoryCase{"3K", 1000, 1000, 2},
                    MemoryCase{"10", 1000, 0, 1}));    // larger than the bound: one goes

}  // namespace
}  // namespace revaduzor_cli
