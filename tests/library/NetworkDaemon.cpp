/*
 * Runs the daemon that the network tests talk to and lets a test disturb it. One gtest environment
 * object holds the daemon process, its port and the paths of the files that steer the daemon and
 * the command service. SetUp writes the secret, starts one daemon or a balanced pair, and only
 * then publishes the endpoint through environment variables, since the port is not known earlier.
 * The functions at the end work on that same object, so those that touch the daemon or its files
 * need SetUp to have run.
 */
#include "NetworkDaemon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "DaemonProcess.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "ProcessEnvironment.h"

namespace librarytest {

namespace {

const char* DaemonProgram() { return std::getenv("LIBRARY_TEST_DAEMON"); }
// The test certificates' folder when the daemon is spoken to over TLS; null for plain HTTP.
const char* TlsFolder() { return std::getenv("LIBRARY_TEST_TLS_DIR"); }
// With this set (the script that starts daemons behind haproxy), two daemons on the one store
// serve the tests through the balancer instead of one daemon.
const char* BalancerScript() { return std::getenv("LIBRARY_TEST_BALANCER"); }

// Goes into the daemon's secret file and is used again in UseKeyOf to derive user keys, so both
// places have to use the same text.
const char kMaster[] = "the library tests' own master key";

// Whole or not at all: the command service or the daemon reads the file as a request arrives.
void ReplaceFile(const std::string& path, const std::string& text) {
    const std::string next = path + ".next";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is renamed.
    std::ofstream(next, std::ios::binary | std::ios::trunc) << text << "\n";
    // Renaming onto an existing file fails on Windows, so the old file goes first. A reader that
    // comes in between finds no file rather than half of one.
    std::remove(path.c_str());
    std::rename(next.c_str(), path.c_str());
}

class NetworkDaemon final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!OverTheNetwork()) {
            return;
        }
        const char* store = std::getenv("WYCMDSVC_STORE");
        ASSERT_NE(store, nullptr) << "WYCMDSVC_STORE names no store folder";
        base_ = std::string(store) + "-daemon";
        secretFile_ = base_ + "-secret";
        keyFile_ = base_ + "-key";
        faultFile_ = base_ + "-fault";
        std::ofstream(daemontest::NativePath(secretFile_), std::ios::binary)
            << kMaster << "\n";
        // A fault instruction left by an earlier run would otherwise apply from the first request
        // on.
        std::remove(daemontest::NativePath(faultFile_).c_str());
        if (BalancerScript() != nullptr) {
            ASSERT_TRUE(StartBehindBalancer());
        } else {
            // Port 0 asks for any free port; Start keeps the one obtained in port_.
            ASSERT_TRUE(Start(0));
        }
        using testsupport::SetProcessEnvironment;
        SetProcessEnvironment("WYCMDSVC_ROUTE", "network");
        if (TlsFolder() != nullptr) {
            // The name the test certificate was issued for.
            SetProcessEnvironment("WYCMDSVC_ENDPOINT", "https://localhost:" + std::to_string(port_));
            SetProcessEnvironment("WYCMDSVC_CA_FILE",
                                  daemontest::NativePath(std::string(TlsFolder()) + "/ca.pem"));
        } else {
            SetProcessEnvironment("WYCMDSVC_ENDPOINT", "127.0.0.1:" + std::to_string(port_));
        }
        // Only names the file. SetUp does not write it; its contents come from UseKeyOf.
        SetProcessEnvironment("WYCMDSVC_SECRET_FILE", keyFile_);
    }
    void TearDown() override {
        if (BalancerScript() != nullptr) {
            std::system(("'" + std::string(BalancerScript()) + "' stop '" + base_ + "-pair'").c_str());
        }
        daemon_.Stop();
    }

    // The script gets the same store, secret, fault file and time-out that Start passes to a
    // single daemon. The single quotes keep paths with spaces whole in the shell.
    bool StartBehindBalancer() {
        const std::string command = "'" + std::string(BalancerScript()) + "' start '" + base_ +
                                    "-pair' '" + DaemonProgram() + "' '" + secretFile_ +
                                    "' 2 --root '" + std::getenv("WYCMDSVC_STORE") +
                                    "' --enable-faults --fault-file '" + faultFile_ +
                                    "' --io-timeout-ms 3000";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the daemons behind the balancer did not start";
            return false;
        }
        // The script has to have written this file by the time it returns. If no number can be
        // read, port_ is 0 and the start counts as failed.
        std::ifstream(base_ + "-pair/port") >> port_;
        return port_ != 0;
    }

    bool Start(std::uint16_t port) {
        std::vector<std::string> arguments = {
            "--root", std::getenv("WYCMDSVC_STORE"), "--secret-file", secretFile_,
            "--enable-faults", "--fault-file", faultFile_, "--io-timeout-ms", "3000"};
        if (TlsFolder() != nullptr) {
            const std::string folder = TlsFolder();
            arguments.insert(arguments.end(), {"--tls-cert", folder + "/server.pem", "--tls-key",
                                               folder + "/server.key"});
        }
        std::string error;
        if (!daemon_.Start(DaemonProgram(), arguments, base_ + "-port", error, port)) {
            ADD_FAILURE() << "the daemon did not start: " << error;
            return false;
        }
        port_ = daemon_.port();
        return true;
    }

    daemontest::DaemonProcess daemon_;
    std::string base_;
    std::string secretFile_;
    std::string keyFile_;
    std::string faultFile_;
    std::uint16_t port_ = 0;
};

// gtest wants its environments registered before RUN_ALL_TESTS, and this initializer runs ahead of
// that. The pointer is kept for the functions below.
NetworkDaemon* const theDaemon = [] {
    auto* daemon = new NetworkDaemon;  // gtest owns it
    ::testing::AddGlobalTestEnvironment(daemon);
    return daemon;
}();

}  // namespace

bool OverTheNetwork() { return DaemonProgram() != nullptr; }

// Works through the file alone: an empty instruction deletes it, any other text replaces what was
// there.
void SetDaemonFault(const std::string& instruction) {
    const std::string path = daemontest::NativePath(theDaemon->faultFile_);
    if (instruction.empty()) {
        std::remove(path.c_str());
        return;
    }
    ReplaceFile(path, instruction);
}

void UseKeyOf(const std::string& appId, const std::string& userId) {
    if (!OverTheNetwork()) {
        return;
    }
    // The key depends on both app and user, so the file has to be rewritten when a session signs
    // in as someone else. It is stored as hex text, two digits for each byte.
    const netproto::Secret key = netproto::DeriveUserKey(netproto::Secret{kMaster}, appId, userId);
    ReplaceFile(daemontest::NativePath(theDaemon->keyFile_),
                netproto::Hex(key.bytes().data(), key.bytes().size()));
}

// Reaches only the daemon that Start launched; those started by the balancer script are not held
// in daemon_.
bool KillDaemon() { return theDaemon->daemon_.Kill(); }

void StopDaemon() { theDaemon->daemon_.Stop(); }

bool StartDaemonAgain() { return theDaemon->Start(theDaemon->port_); }

}  // namespace librarytest
