// A file that changes while sync stores it: the scripted store sees the put, the file is
// written to again right then (while the library frames it), and the tool must fail that
// file rather than take the store for done.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Command.h"
#include "LastUpdate.h"
#include "ScriptedStore.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {
namespace {

namespace fs = std::filesystem;
using testing_store::Between;
using testing_store::ScriptedStore;

class ChangingSourceTest : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        local_ = fs::temp_directory_path() / ("revaduzor-changing-" + std::to_string(std::rand()));
        fs::create_directories(local_);
    }
    void TearDown() override { fs::remove_all(local_); }
    fs::path local_;
};

// Small files are read into a block, large ones viewed where they lie where nothing writes
// to them: both are checked once the library has framed them.
TEST_P(ChangingSourceTest, FileWrittenDuringItsStoreFails) {
    const fs::path file = local_ / "growing.bin";
    std::ofstream(file, std::ios::binary) << std::string(GetParam(), 'a');
    // A writer that has the file open already, as an editor saving it would: its write lands
    // while the file is being stored, and nothing holds it off.
    std::ofstream writer(file, std::ios::binary | std::ios::app);
    std::string sentTime;
    ScriptedStore store("", [&](const std::string& document) {
        if (Between(document, "<Act>", "</Act>") == "03") {
            sentTime = Between(document, "<LastUpdate>", "</LastUpdate>");
            writer << "more" << std::flush;
        }
    });
    Command command;
    testing::internal::CaptureStderr();
    command.Run("sync", [&](Session& session) {
        return SyncTree(command, session, local_.string(), "/docs", TreeOptions());
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(command.exitCode(), static_cast<int>(ExitCode::localFile)) << err;
    EXPECT_NE(err.find("growing.bin changed while it was being stored"), std::string::npos)
        << err;
    // The time sent is the one the file had when it was read, which no longer matches it.
    EXPECT_FALSE(sentTime.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChangingSourceTest, testing::Values(100, 2 * 1024 * 1024));

}  // namespace
}  // namespace revaduzor_cli
