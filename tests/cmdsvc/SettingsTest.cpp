#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Settings.h"

namespace {

using wycmdsvc::ParseSettings;
using wycmdsvc::Settings;

using Env = std::map<std::string, std::string>;

wycmdsvc::EnvLookup From(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(Settings, FileLinesThenEnvironment) {
    struct Case {
        const char* what;
        const char* file;
        Env env;
        std::string route;
        std::string store;
        std::size_t partSize;
        int threads;
        bool error;
    };
    const Case cases[] = {
        {"defaults", "", {}, "inprocess", "/data", 65536, 4, false},
        {"file values, spaces, comments, CRLF",
         "# comment\r\n; comment\r\n  route = inprocess \r\nstore=/s\r\npart_size=1000\r\n"
         "threads = 2\r\n\r\n",
         {}, "inprocess", "/s", 1000, 2, false},
        {"the environment wins",
         "store=/file\npart_size=10\n",
         {{"WYCMDSVC_STORE", "/env"}, {"WYCMDSVC_PART_SIZE", "20"}, {"WYCMDSVC_ROUTE", "none"}},
         "none", "/env", 20, 4, false},
        {"an empty variable leaves the file's value", "part_size=10\n",
         {{"WYCMDSVC_PART_SIZE", ""}}, "inprocess", "/data", 10, 4, false},
        {"unknown key", "colour=blue\n", {}, "inprocess", "/data", 65536, 4, true},
        {"no equals sign", "route\n", {}, "inprocess", "/data", 65536, 4, true},
        {"part size zero", "part_size=0\n", {}, "inprocess", "/data", 65536, 4, true},
        {"part size not a number", "part_size=64k\n", {}, "inprocess", "/data", 65536, 4, true},
        {"part size too large", "part_size=99999999999\n", {}, "inprocess", "/data", 65536, 4,
         true},
        {"bad variable", "", {{"WYCMDSVC_THREADS", "-1"}}, "inprocess", "/data", 65536, 4, true},
        {"an endpoint variable implies the network route", "route=inprocess\n",
         {{"WYCMDSVC_ENDPOINT", "127.0.0.1:1"}}, "network", "/data", 65536, 4, false},
        {"unless the route variable names one", "",
         {{"WYCMDSVC_ENDPOINT", "127.0.0.1:1"}, {"WYCMDSVC_ROUTE", "inprocess"}}, "inprocess",
         "/data", 65536, 4, false},
        {"an endpoint in the file implies nothing", "endpoint=127.0.0.1:1\n", {}, "inprocess",
         "/data", 65536, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings s = ParseSettings(c.file, From(c.env), "/data");
        EXPECT_EQ(s.route, c.route);
        EXPECT_EQ(s.store, c.store);
        EXPECT_EQ(s.partSize, c.partSize);
        EXPECT_EQ(s.threads, c.threads);
        EXPECT_EQ(!s.error.empty(), c.error) << s.error;
    }
}

TEST(Settings, NetworkKeysAreKeptForTheirRoute) {
    const Settings s = ParseSettings("endpoint=127.0.0.1:8080\nsecret_file=/k\n",
                                     From({{"WYCMDSVC_SECRET_FILE", "/other"}}), "/data");
    EXPECT_EQ(s.endpoint, "127.0.0.1:8080");
    EXPECT_EQ(s.secretFile, "/other");
    EXPECT_TRUE(s.caFile.empty());
    EXPECT_TRUE(s.error.empty());
    const Settings tls = ParseSettings("endpoint=https://localhost:8443\nca_file=/ca.pem\n",
                                       From({}), "/data");
    EXPECT_EQ(tls.endpoint, "https://localhost:8443");
    EXPECT_EQ(tls.caFile, "/ca.pem");
    EXPECT_EQ(ParseSettings("ca_file=/ca.pem\n", From({{"WYCMDSVC_CA_FILE", "/mine.pem"}}), "/data")
                  .caFile,
              "/mine.pem");
}

}  // namespace
