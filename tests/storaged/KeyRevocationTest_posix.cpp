// Keys as the daemon issues and checks them: the length-prefixed form, the old form during the
// transition, and one user's keys revoked on the store while its daemon runs.
#include "DaemonFixture.h"

#include <cstdio>

namespace daemontest {
namespace {

std::string Quoted(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What the daemon program prints when run with `arguments`; empty when it failed.
std::string RunDaemonProgram(const std::vector<std::string>& arguments) {
    std::string command = Quoted(REVADUZOR_DAEMON_PROGRAM);
    for (const std::string& argument : arguments) {
        command += " " + Quoted(argument);
    }
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string out;
    char piece[256];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) {
        out += piece;
    }
    return ::pclose(pipe) == 0 ? out : "";
}

netproto::Secret KeyOfHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    const std::string digits = hex.substr(0, hex.find('\n'));
    if (!netproto::FromHex(digits, bytes)) {
        return netproto::Secret{};
    }
    return netproto::Secret{std::string(bytes.begin(), bytes.end())};
}

class KeyTest : public DaemonTest {
protected:
    netproto::Secret IssuedKey(const std::string& app, const std::string& user) {
        return KeyOfHex(RunDaemonProgram({"user-key", "--secret-file", base_ + "/secret", "--root",
                             base_ + "/root", "--app-id", app, "--user-id", user}));
    }
    netproto::ExchangeError GetWith(const netproto::Secret& key, const std::string& user = "u1") {
        return Send(GetRequest("absent", "app", user), {},
                    std::chrono::seconds(20), key, {}, "app", user)
            .result.error;
    }
    // A daemon looks at the file at most once a second; it has 5 s to take a revoke in.
    netproto::ExchangeError OnceRefused(const netproto::Secret& key) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        netproto::ExchangeError got = GetWith(key);
        while (got == ExchangeError::None && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            got = GetWith(key);
        }
        return got;
    }
    std::uint16_t port() const override { return viaSecond_ ? second_.port() : daemon_.port(); }

    DaemonProcess second_;  // another daemon on the same root
    bool viaSecond_ = false;
    std::string Log() const {
        std::ifstream in(daemon_.logFile());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(KeyTest, IdsWithLineEndsAreIssuedKeysOfTheirOwn) {
    const netproto::Secret first = IssuedKey("app", "u1\nx");
    const netproto::Secret second = IssuedKey("app\nu1", "x");
    ASSERT_EQ(first.bytes().size(), 32u);
    ASSERT_EQ(second.bytes().size(), 32u);
    EXPECT_NE(first.bytes(), second.bytes());
    EXPECT_EQ(first.bytes(), netproto::DeriveUserKey(netproto::Secret{kSecret}, "app", "u1\nx").bytes());
}

// The old form passes while the transition lasts and is refused once it is turned off; the
// new form passes either way.
TEST_F(KeyTest, TheOldFormPassesUntilTurnedOff) {
    const netproto::Secret legacy = netproto::DeriveLegacyUserKey(netproto::Secret{kSecret}, "app", "u1");
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "old keys refused" : "old keys accepted");
        StartDaemon(false, refuse ? std::vector<std::string>{"--refuse-legacy-keys"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(GetWith(legacy), refuse ? ExchangeError::AuthenticationRefused
                                           : ExchangeError::None);
        EXPECT_EQ(GetWith(IssuedKey("app", "u1")), ExchangeError::None);
        daemon_.Stop();
    }
}

// A revoke on the store reaches both daemons on it within seconds: the user's old keys, both
// forms, get 401 and a log line that says so; another user carries on; the key issued after
// the revoke passes.
TEST_F(KeyTest, ARevokedUsersOldKeysAreRefusedAndNoOneElsesAre) {
    StartDaemon(false);
    std::string error;
    ASSERT_TRUE(second_.Start(REVADUZOR_DAEMON_PROGRAM,
                              {"--root", base_ + "/root", "--secret-file", base_ + "/secret"},
                              base_ + "/second-port", error))
        << error;
    const netproto::Secret before = IssuedKey("app", "u1");
    const netproto::Secret legacy = netproto::DeriveLegacyUserKey(netproto::Secret{kSecret}, "app", "u1");
    ASSERT_EQ(GetWith(before), ExchangeError::None);
    ASSERT_EQ(GetWith(IssuedKey("app", "u2"), "u2"), ExchangeError::None);

    viaSecond_ = true;
    ASSERT_EQ(GetWith(before), ExchangeError::None);
    viaSecond_ = false;

    ASSERT_NE(RunDaemonProgram({"revoke", "--root", base_ + "/root", "--app-id", "app", "--user-id", "u1"}), "");
    EXPECT_EQ(OnceRefused(before), netproto::ExchangeError::AuthenticationRefused);
    EXPECT_EQ(GetWith(legacy), netproto::ExchangeError::AuthenticationRefused);
    EXPECT_EQ(GetWith(IssuedKey("app", "u2"), "u2"), ExchangeError::None);
    const netproto::Secret after = IssuedKey("app", "u1");
    EXPECT_NE(after.bytes(), before.bytes());
    EXPECT_EQ(GetWith(after), ExchangeError::None);
    viaSecond_ = true;
    EXPECT_EQ(OnceRefused(before), ExchangeError::AuthenticationRefused);
    EXPECT_EQ(GetWith(after), ExchangeError::None);
    viaSecond_ = false;
    second_.Stop();
    // A request's line is written as its connection ends, after the client has its answer.
    const auto logged = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Log().find("revoked") == std::string::npos && std::chrono::steady_clock::now() < logged) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(Log().find("revoked"), std::string::npos);
}

}  // namespace
}  // namespace daemontest
