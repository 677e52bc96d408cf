/*
 * Feeds settings text and a made-up environment to ParseSettings and checks what comes out. The
 * environment wins over the file, and the file over the defaults; each value also carries its
 * origin, and each unreadable line or variable gives a problem with an exact text. Parsing and
 * checking are separate steps: ParseSettings judges single lines and values, and CheckSettings
 * then takes a cleanly parsed result and says why its route can't run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Settings.h"
#include "SettingsCheck.h"

namespace {

using wycmdsvc::ParseSettings;
using wycmdsvc::Settings;

using Env = std::map<std::string, std::string>;

// Turns a map into the lookup that ParseSettings takes. The lambda holds its own copy, so the
// lookup still works once a temporary map is gone; a name not in the map gives nullopt, which
// differs from a variable set to an empty string.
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
    // Text and environment go in, the rest is expected back. error only tells whether a problem is
    // reported; the wording is checked in a later test.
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
    // A refused value sets the error and leaves the default standing: part_size=0 gives 65536, and
    // WYCMDSVC_THREADS=-1 gives 4. An endpoint from the environment switches the route to network
    // even against route=inprocess in the file, but WYCMDSVC_ROUTE beats both. The same endpoint
    // in the file leaves the route alone.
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
        // The last argument is the store to use when neither the file nor the environment names
        // one.
        const Settings s = ParseSettings(c.file, From(c.env), "/data");
        EXPECT_EQ(s.route, c.route);
        EXPECT_EQ(s.store, c.store);
        EXPECT_EQ(s.partSize, c.partSize);
        EXPECT_EQ(s.threads, c.threads);
        EXPECT_EQ(!s.error.empty(), c.error) << s.error;
    }
}

// An endpoint in the file doesn't select the network route, but the network keys must still be
// kept and must not count as errors.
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
    // The variable replaces the file's CA path, just as it does for the secret file above.
    EXPECT_EQ(ParseSettings("ca_file=/ca.pem\n", From({{"WYCMDSVC_CA_FILE", "/mine.pem"}}), "/data")
                  .caFile,
              "/mine.pem");
}

}  // namespace

namespace {

using Origin = WYCmdSvr::SettingSource::From;

// Finds the entry for a key. If there is none, the test is marked as failed but goes on, and the
// caller gets a static empty entry, since a reference to a local one would dangle.
const WYCmdSvr::SettingInEffect& EntryOf(const Settings& s, const std::string& key) {
    for (const WYCmdSvr::SettingInEffect& entry : s.inEffect) {
        if (entry.key == key) {
            return entry;
        }
    }
    static const WYCmdSvr::SettingInEffect none;
    ADD_FAILURE() << "no entry for " << key;
    return none;
}

TEST(Settings, EachValueSaysWhereItCameFrom) {
    const Settings s = ParseSettings("store = /file\npart_size = 10\n",
                                     From({{"WYCMDSVC_PART_SIZE", "20"},
                                           {"WYCMDSVC_ENDPOINT", "127.0.0.1:1"}}),
                                     "/data", "/etc/x.conf");
    struct Case {
        const char* key;
        const char* value;
        Origin from;
        const char* where;
    };
    // part_size is 10 in the file and 20 in the environment, so the entry shows 20 and names the
    // variable. The route was never set itself; it counts as implied, and where names the endpoint
    // variable that caused it. The defaults in this table leave where empty.
    const Case cases[] = {
        {"route", "network", Origin::implied, "WYCMDSVC_ENDPOINT"},
        {"store", "/file", Origin::settingsFile, "/etc/x.conf"},
        {"part_size", "20", Origin::environment, "WYCMDSVC_PART_SIZE"},
        {"threads", "4", Origin::defaultValue, ""},
        {"endpoint", "127.0.0.1:1", Origin::environment, "WYCMDSVC_ENDPOINT"},
        {"secret_file", "", Origin::defaultValue, ""},
        {"ca_file", "", Origin::defaultValue, ""},
    };
    // The loop looks entries up by key and would miss surplus ones, so the count is compared
    // first.
    ASSERT_EQ(s.inEffect.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const WYCmdSvr::SettingInEffect& entry = EntryOf(s, c.key);
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.source.from, c.from);
        EXPECT_EQ(entry.source.where, c.where);
    }
    // With no store set anywhere, the entry holds the folder passed in, and where describes it in
    // words instead of staying empty.
    const Settings fallback = ParseSettings("", From({}), "/data");
    EXPECT_EQ(EntryOf(fallback, "store").value, "/data");
    EXPECT_EQ(EntryOf(fallback, "store").source.where, "the user's data folder");
}

TEST(Settings, ReadingProblemsNameTheLineOrTheVariable) {
    const struct {
        const char* file;
        Env env;
        const char* text;
    } cases[] = {
        {"# c\nendpont = x\n", {}, "line 2 of /c.conf: unknown key 'endpont' (did you mean 'endpoint'?)"},
        {"colour = blue\n", {}, "line 1 of /c.conf: unknown key 'colour'"},
        {"route\n", {}, "line 1 of /c.conf: no '=', as in key = value"},
        {"threads = 0\n", {}, "line 1 of /c.conf: threads '0' must be a whole number from 1 to 64"},
        {"", {{"WYCMDSVC_PART_SIZE", "64k"}},
         "part_size '64k' (environment WYCMDSVC_PART_SIZE) must be a whole number from 1 to 16777216"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Settings s = ParseSettings(c.file, From(c.env), "/data", "/c.conf");
        // Exactly one problem is needed before the first is read; with just one, error holds the
        // same text.
        ASSERT_EQ(s.problems.size(), 1u);
        EXPECT_EQ(wycmdsvc::ProblemText(s.problems[0]), c.text);
        EXPECT_EQ(s.error, c.text);
    }
}

TEST(SettingsCheck, SaysWhyARouteCantRun) {
    const std::string dir = ::testing::TempDir();
    // Writes a key file and returns its path. The stream is a temporary that is closed at the end
    // of its statement, so the content is on disk before the path is used. Binary mode keeps the
    // line ends as given on every platform.
    auto write = [&dir](const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    };
    // The usable key is 64 hex digits and a line end. A file with nothing but a line end counts as
    // empty, and 'a secret' has characters that are no hex digits.
    const std::string good = write("check-good.key", std::string(64, 'a') + "\n");
    const std::string empty = write("check-empty.key", "\r\n");
    const std::string notHex = write("check-text.key", "a secret\n");
    // Most rows set no route, because WYCMDSVC_ENDPOINT already implies the network one. The
    // endpoint h:1 is valid, which leaves the key file as the only thing that can be wrong.
    const struct {
        const char* what;
        std::string file;
        Env env;
        std::string problem;  // a part of the one problem; empty: none
    } cases[] = {
        {"in process", "", {}, ""},
        {"unknown route", "route = pigeon\n", {}, "route 'pigeon' (settings file /c.conf) is none of"},
        {"no endpoint", "route = network\nsecret_file = " + good + "\n", {},
         "the network route needs an endpoint"},
        {"bad endpoint", "secret_file = " + good + "\n", {{"WYCMDSVC_ENDPOINT", "localhost"}},
         "endpoint 'localhost' (environment WYCMDSVC_ENDPOINT) is not host:port"},
        {"no key file", "", {{"WYCMDSVC_ENDPOINT", "h:1"}}, "the network route needs a key file"},
        {"missing key file", "", {{"WYCMDSVC_ENDPOINT", "h:1"}, {"WYCMDSVC_SECRET_FILE", dir + "nothing.key"}},
         "secret file " + dir + "nothing.key (environment WYCMDSVC_SECRET_FILE) does not exist"},
        {"relative from the file", "route = network\nendpoint = h:1\nsecret_file = nothing.key\n", {},
         "does not exist; a relative secret_file is taken from the current folder"},
        {"a folder", "", {{"WYCMDSVC_ENDPOINT", "h:1"}, {"WYCMDSVC_SECRET_FILE", dir}}, "can't be read"},
        {"empty", "", {{"WYCMDSVC_ENDPOINT", "h:1"}, {"WYCMDSVC_SECRET_FILE", empty}}, "is empty"},
        {"no user key", "", {{"WYCMDSVC_ENDPOINT", "h:1"}, {"WYCMDSVC_SECRET_FILE", notHex}},
         "holds no user key"},
        {"usable", "", {{"WYCMDSVC_ENDPOINT", "h:1"}, {"WYCMDSVC_SECRET_FILE", good}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings s = ParseSettings(c.file, From(c.env), "/data", "/c.conf");
        // Even 'route = pigeon' has to pass the parser; an unknown route is refused only by
        // CheckSettings.
        ASSERT_TRUE(s.problems.empty()) << s.error;
        const auto problems = wycmdsvc::CheckSettings(s);
        if (c.problem.empty()) {
            // The text after << is evaluated only if the check fails, so at(0) isn't reached on an
            // empty list.
            EXPECT_TRUE(problems.empty()) << wycmdsvc::ProblemText(problems.at(0));
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        // Only a part of the message is compared, as the full text may say more than the row
        // gives.
        EXPECT_NE(wycmdsvc::ProblemText(problems[0]).find(c.problem), std::string::npos)
            << wycmdsvc::ProblemText(problems[0]);
    }
}

}  // namespace
