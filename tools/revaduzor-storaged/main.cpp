// revaduzor-storaged: the reference storage service behind the signed exchange protocol.
// Listens on loopback unless told otherwise; stops cleanly on SIGTERM.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "ChunkedAnswer.h"
#include "DaemonOptions.h"
#include "RequestLog.h"
#include "Server.h"
#include "UploadSweeper.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/RequestVerifier.h"
#include "netproto/Secret.h"
#include "storagesvc/StorageService.h"

namespace {

bool WritePortFile(const std::string& path, std::uint16_t port) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

void StopWhenStdinEnds() {
    std::thread([] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

void StopWhenFileIsGone(const std::string& path) {
    std::thread([path] {
        std::error_code error;
        while (std::filesystem::exists(path, error) || error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

// `revaduzor-storaged user-key ...`: prints the key of one user of one app, derived from the
// master key, so a key can be issued without the daemon running or keeping a table.
int PrintUserKey(int argc, char** argv) {
    std::string masterFile;
    std::string appId;
    std::string userId;
    CLI::App app{"revaduzor-storaged user-key: the key of one user, in hex, on standard output"};
    app.add_option("--secret-file", masterFile, "the daemon's master key file")->required();
    app.add_option("--app-id", appId, "the application id")->required();
    app.add_option("--user-id", userId, "the user id")->required();
    CLI11_PARSE(app, argc, argv);
    netproto::Secret master;
    std::string error;
    if (!netproto::LoadSecretFile(masterFile, master, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    if (userId.empty() || userId.size() > netproto::kMostIdBytes ||
        appId.size() > netproto::kMostIdBytes) {
        std::cerr << "revaduzor-storaged: the user id must have 1 to 255 bytes, the app id at most 255\n";
        return 2;
    }
    const netproto::Secret key = netproto::DeriveUserKey(master, appId, userId);
    std::cout << netproto::Hex(key.bytes().data(), key.bytes().size()) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "user-key") {
        return PrintUserKey(argc - 1, argv + 1);
    }
    storaged::DaemonOptions options;
    CLI::App app{"revaduzor-storaged: the reference storage service over the network"};
    app.add_option("--listen", options.listen, "address to listen on")->capture_default_str();
    app.add_flag("--insecure-plain", options.insecurePlain,
                 "serve plain HTTP on an address other than loopback (signed, not encrypted)");
    app.add_option("--port", options.port, "port to listen on; 0 picks a free one")
        ->capture_default_str();
    app.add_option("--root", options.root, "folder that holds the stored trees")->required();
    app.add_option("--secret-file", options.secretFile,
                   "file holding the master key, from which every user's key is derived")
        ->required();
    CLI::Option* requestLimit =
        app.add_option("--max-request-bytes", options.maxRequestBytes,
                       "largest request body (default: what the largest file needs)");
    app.add_option("--max-file-bytes", options.maxFileBytes, "largest stored file")
        ->capture_default_str()
        ->check(CLI::Range(std::uint64_t{0}, storagesvc::kMaxFileBytes));
    app.add_option("--io-timeout-ms", options.ioTimeoutMs, "time limit of each read and write")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600000u));
    app.add_option("--max-connections", options.maxConnections, "connections served at once")
        ->capture_default_str()
        ->check(CLI::Range(1u, 10000u));
    app.add_option("--max-connections-per-peer", options.maxConnectionsPerPeer,
                   "connections served at once from one address")
        ->capture_default_str()
        ->check(CLI::Range(1u, 10000u));
    app.add_option("--stop-grace-ms", options.stopGraceMs,
                   "after SIGTERM, how long requests in flight may take before they are cut")
        ->capture_default_str()
        ->check(CLI::Range(0u, 3600000u));
    app.add_option("--min-rate-bytes", options.minRateBytes,
                   "bytes a second a request body must keep arriving at, after the first I/O time-out")
        ->capture_default_str()
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
    app.add_option("--replay-entries-per-user", options.replayEntriesPerUser,
                   "nonces kept per user within the replay window; a user past it gets 429")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}));
    app.add_flag("--enable-faults", options.enableFaults,
                 "obey the fault instructions of requests (for tests only)");
    app.add_option("--fault-file", options.faultFile,
                   "with --enable-faults: the instruction for requests that carry none");
    app.add_option("--port-file", options.portFile, "also write the bound port to this file");
    app.add_flag("--stop-on-stdin-eof", options.stopOnStdinEof,
                 "stop as on SIGTERM when standard input ends");
    app.add_option("--run-while-file", options.runWhileFile,
                   "stop as on SIGTERM once this file is gone");
    app.add_option("--log-file", options.logFile,
                   "append standard output and error to this file");
    CLI11_PARSE(app, argc, argv);
    if (requestLimit->count() == 0) {
        options.maxRequestBytes = storagesvc::RequestBytesFor(options.maxFileBytes);
    }

    if (!options.logFile.empty() &&
        (std::freopen(options.logFile.c_str(), "a", stdout) == nullptr ||
         std::freopen(options.logFile.c_str(), "a", stderr) == nullptr)) {
        return 2;  // nowhere left to say why
    }

    netproto::Secret secret;
    std::string error;
    if (!netproto::LoadSecretFile(options.secretFile, secret, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }

    // SIGPIPE would end the daemon on a write to a client that left.
    std::signal(SIGPIPE, SIG_IGN);

    storagesvc::Settings settings;
    settings.root = options.root;
    settings.maxRequestBytes = options.maxRequestBytes;
    settings.maxFileBytes = options.maxFileBytes;
    settings.chunkBytes = storaged::kAnswerPieceBytes;
    storagesvc::StorageService storage(settings);
    netproto::RequestVerifier verifier(secret, netproto::kDefaultClockSkewSeconds,
                                       netproto::kDefaultFutureSkewSeconds,
                                       options.replayEntriesPerUser);
    storaged::RequestLog log;
    // The longest a request may take: its deadline at the largest size, and a stop's grace.
    const auto longest = std::chrono::seconds(
        (options.ioTimeoutMs + options.stopGraceMs) / 1000 + 1 +
        options.maxRequestBytes / std::max<std::uint64_t>(options.minRateBytes, 1));
    const storaged::UploadSweeper sweeper(storage, log, longest);
    std::atomic<bool> stopping{false};
    storaged::ServerContext context{options, verifier, storage, log, stopping};
    storaged::Server server(context);
    if (!server.Listen(options.listen, options.port, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    if (!options.portFile.empty() && !WritePortFile(options.portFile, server.port())) {
        std::cerr << "revaduzor-storaged: can't write " << options.portFile << "\n";
        return 2;
    }
    std::cout << "revaduzor-storaged listening on " << options.listen << ":" << server.port()
              << (options.enableFaults ? " (fault instructions enabled)" : "") << std::endl;
    if (options.stopOnStdinEof) {
        StopWhenStdinEnds();
    }
    if (!options.runWhileFile.empty()) {
        StopWhenFileIsGone(options.runWhileFile);
    }
    server.Run();
    std::cerr << "revaduzor-storaged: stopped\n";
    return 0;
}
