// get -r and sync --delete against a store whose listings name entries elsewhere: a scripted
// command service answers each request, and nothing may be written, made or deleted outside
// the folders given, nor any request sent for a refused name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Command.h"
#include "ScriptedStore.h"
#include "TreeTransfers.h"

namespace revaduzor_cli {
namespace {

namespace fs = std::filesystem;
using testing_store::ScriptedStore;

// Every path beneath top, relative, with '/' between names.
std::set<std::string> Everything(const fs::path& top) {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        found.insert(entry.path().lexically_relative(top).generic_string());
    }
    return found;
}

struct Hostile {
    const char* what;
    const char* entry;  // a child of the listing's Folder
};

const Hostile kHostile[] = {
    {"a file with a .. part", "<FileName>/docs/../evil.txt</FileName>"},
    {"a folder that is ..", "<FolderName>/docs/..</FolderName>"},
    {"a folder that is .", "<FolderName>/docs/.</FolderName>"},
    {"a file with a . part", "<FileName>/docs/./evil.txt</FileName>"},
    {"an empty part", "<FileName>/docs//evil.txt</FileName>"},
    {"an empty name", "<FileName>/docs/</FileName>"},
    {"backward slashes", "<FileName>/docs/a\\..\\..\\evil.txt</FileName>"},
    {"outside the folder", "<FileName>/elsewhere/evil.txt</FileName>"},
    {"the folder itself among others", "<FolderName>/docs</FolderName>"},
#ifdef _WIN32
    {"a drive", "<FileName>/docs/C:evil.txt</FileName>"},
#endif
};

class HostileListingTest : public testing::TestWithParam<Hostile> {
protected:
    void SetUp() override {
        top_ = fs::temp_directory_path() / ("revaduzor-hostile-" + std::to_string(std::rand()));
        fs::create_directories(top_ / "deep");
    }
    void TearDown() override { fs::remove_all(top_); }

    // Runs body as the tool runs a command; its exit code, and what it said in err.
    int Run(const std::function<JsonObject(Command&, Session&)>& body, std::string& err) {
        Command command;
        testing::internal::CaptureStderr();
        command.Run("test", [&](Session& session) { return body(command, session); });
        err = testing::internal::GetCapturedStderr();
        return command.exitCode();
    }
    std::string Listing() const {
        return std::string("<FileName>/docs/good.txt</FileName>") + GetParam().entry;
    }

    fs::path top_;
};

TEST_P(HostileListingTest, GetTreeWritesInsideItsFolderOnly) {
    ScriptedStore store(Listing());
    const fs::path target = top_ / "deep" / "target";
    std::string err;
    const int code = Run(
        [&](Command& command, Session& session) {
            return GetTree(command, session, "/docs", target.string(), TreeOptions());
        },
        err);
    EXPECT_EQ(code, static_cast<int>(ExitCode::serviceStatus)) << err;
    EXPECT_NE(err.find("refused the entry"), std::string::npos) << err;
    EXPECT_EQ(Everything(top_), (std::set<std::string>{"deep", "deep/target", "deep/target/good.txt"}));
    for (const std::string& request : store.requests()) {
        EXPECT_TRUE(request == "01 /docs" || request == "02 /docs/good.txt") << request;
    }
}

TEST_P(HostileListingTest, SyncDeletesInsideItsFolderOnly) {
    ScriptedStore store(Listing() + "<FileName>/docs/gone.txt</FileName>");
    const fs::path local = top_ / "deep" / "local";
    fs::create_directories(local);
    std::ofstream(local / "good.txt") << "bytes";
    std::string err;
    TreeOptions options;
    options.deleteExtra = true;
    const int code = Run(
        [&](Command& command, Session& session) {
            return SyncTree(command, session, local.string(), "/docs", options);
        },
        err);
    EXPECT_EQ(code, static_cast<int>(ExitCode::serviceStatus)) << err;
    EXPECT_NE(err.find("refused the entry"), std::string::npos) << err;
    EXPECT_EQ(Everything(top_), (std::set<std::string>{"deep", "deep/local", "deep/local/good.txt"}));
    // The one extra entry that is truly in the folder is deleted; nothing else is touched.
    std::vector<std::string> changes;
    for (const std::string& request : store.requests()) {
        if (request.compare(0, 3, "01 ") != 0) {
            changes.push_back(request);
        }
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"03 /docs/good.txt", "04 /docs/gone.txt"}));
}

std::string RowName(const testing::TestParamInfo<Hostile>& row) {
    std::string name;
    for (const char* c = row.param.what; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Listings, HostileListingTest, testing::ValuesIn(kHostile), RowName);

}  // namespace
}  // namespace revaduzor_cli
