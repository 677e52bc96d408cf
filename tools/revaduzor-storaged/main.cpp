// revaduzor-storaged: the reference storage service behind the signed exchange protocol.
// Listens on loopback unless told otherwise; serves TLS when given a certificate and key;
// stops cleanly on SIGTERM.
#include <CLI/CLI.hpp>

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "ChunkedAnswer.h"
#include "DaemonOptions.h"
#include "DescriptorLimit.h"
#include "HangupReload.h"
#include "HealthEndpoint.h"
#include "KeyGenerations.h"
#include "Metrics.h"
#include "MetricsListener.h"
#include "RequestLog.h"
#include "Server.h"
#include "SharedNonces.h"
#include "UploadSweeper.h"
#include "UsageSetup.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/RequestVerifier.h"
#include "netproto/Secret.h"
#include "storagesvc/RadosBackend.h"
#include "storagesvc/StorageService.h"

namespace {

// Writes under a second name and renames it into place, so whoever waits for the file finds a
// whole port number and never a half-written one. False when the write or the rename fails.
bool WritePortFile(const std::string& path, std::uint16_t port) {
    const std::string partial = path + ".partial";
    {
        // The stream lives only in this block, so the file is closed before it is renamed.
        std::ofstream out(partial, std::ios::trunc);
        out << port << "\n";
        // Flushed by hand because a write error met in the stream's destructor would go unseen.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

// Reads standard input on a detached thread and throws the bytes away. A result of 0 (the end) or
// -1 (an error) leaves the loop, and the process then signals itself, so this stop takes the same
// path as a SIGTERM from outside.
void StopWhenStdinEnds() {
    std::thread([] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

// Looks for the file every 50 ms on a detached thread. The path is captured by value because the
// thread outlives this call.
void StopWhenFileIsGone(const std::string& path) {
    std::thread([path] {
        std::error_code error;
        // A failed check counts as the file still being there, so a passing file system error
        // doesn't stop the daemon. A file that is plainly missing is no error: exists returns
        // false with the error cleared, and the loop ends.
        while (std::filesystem::exists(path, error) || error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

// The store a command run beside the daemons reads the key generations of: the options the
// daemons of that store are given.
void AddStoreOptions(CLI::App& app, storaged::DaemonOptions& options) {
    // main declares these store options itself, with fuller help, so one added or changed here has
    // to be changed there too, or the commands and the daemon could name different stores.
    app.add_option("--root", options.root, "the local backend's folder");
    app.add_option("--backend", options.backend, "local or rados")
        ->capture_default_str()
        ->check(CLI::IsMember({"local", "rados"}));
    app.add_option("--ceph-conf", options.cephConf, "rados: the cluster's configuration file")
        ->capture_default_str();
    app.add_option("--ceph-keyring", options.cephKeyring, "rados: the keyring");
    app.add_option("--ceph-user", options.cephUser, "rados: the cluster user")->capture_default_str();
    app.add_option("--pool", options.pool, "rados: the pool")->capture_default_str();
    app.add_option("--ceph-timeout-s", options.cephTimeoutSeconds,
                   "rados: the longest any call to the cluster may take")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
}

// How connections are taken, kept and served.
void AddConnectionOptions(CLI::App& app, storaged::DaemonOptions& options) {
    app.add_option("--max-connections", options.maxConnections,
                   "connections serving an authenticated request at once")
        ->capture_default_str()
        ->check(CLI::Range(1u, 10000u));
    app.add_option("--max-connections-per-peer", options.maxConnectionsPerPeer,
                   "of those, from one address (IPv6: one /64)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 10000u));
    // This cap and --max-connections both go into the number of descriptors main asks the system
    // for.
    app.add_option("--max-waiting-connections", options.maxWaitingConnections,
                   "connections waiting for a request at once; the oldest goes for a new one")
        ->capture_default_str()
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--max-waiting-connections-per-peer", options.maxWaitingConnectionsPerPeer,
                   "of those, from one address (IPv6: one /64)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--handshake-timeout-ms", options.handshakeTimeoutMs,
                   "time limit of a new connection's TLS handshake")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600000u));
    app.add_option("--head-timeout-ms", options.headTimeoutMs,
                   "time limit of a new connection's first request head")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600000u));
    app.add_option("--idle-timeout-ms", options.idleTimeoutMs,
                   "how long a kept-alive connection may wait for its next request")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600000u));
    app.add_option("--max-requests-per-connection", options.maxRequestsPerConnection,
                   "requests one connection may carry")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000000000u));
    app.add_option("--io-threads", options.ioThreads, "threads that run the connections")
        ->capture_default_str()
        ->check(CLI::Range(1u, 256u));
    app.add_option("--storage-threads", options.storageThreads,
                   "threads that serve requests, which may wait on the store")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--proxy-from", options.proxyFrom,
                   "a balancer's address: its connections begin with a PROXY protocol v2 header "
                   "naming the client (repeatable)");
    app.add_option("--rate-window-ms", options.rateWindowMs,
                   "the minimum rate also holds over every window of this while a body is awaited")
        ->capture_default_str()
        ->check(CLI::Range(10u, 3600000u));
}

// Only the user id must not be empty; an empty app id passes. Both commands call this before they
// open the store, so an id that doesn't fit never gets as far as a key or a generation.
bool IdsFit(const std::string& appId, const std::string& userId) {
    // Sizes are in bytes, not characters: with the limit of 255 that the message names, an id of
    // 128 two-byte characters has 256 bytes and is refused.
    if (userId.empty() || userId.size() > netproto::kMostIdBytes ||
        appId.size() > netproto::kMostIdBytes) {
        std::cerr << "revaduzor-storaged: the user id must have 1 to 255 bytes, the app id at most 255\n";
        return false;
    }
    return true;
}

// The rados backend needs no folder; the local one is of no use without it. The commands don't
// mark --root as required, so each asks here and decides for itself: user-key goes on with a
// warning, revoke gives up.
bool StoreGiven(const storaged::DaemonOptions& options) {
    return options.backend == "rados" || !options.root.empty();
}

// `revaduzor-storaged user-key ...`: prints the key of one user of one app, derived from the
// master key and the user's key generation in the store, so a key can be issued without the
// daemon running or keeping a table.
int PrintUserKey(int argc, char** argv) {
    std::string masterFile;
    std::string appId;
    std::string userId;
    storaged::DaemonOptions store;
    CLI::App app{"revaduzor-storaged user-key: the key of one user, in hex, on standard output",
                 "revaduzor-storaged user-key"};
    app.add_option("--secret-file", masterFile, "the daemon's master key file")->required();
    app.add_option("--app-id", appId, "the application id")->required();
    app.add_option("--user-id", userId, "the user id")->required();
    AddStoreOptions(app, store);
    // The macro returns from this function itself on a bad option or on --help, with CLI11's own
    // exit code, so what follows runs on parsed options only.
    CLI11_PARSE(app, argc, argv);
    netproto::Secret master;
    std::string error;
    if (!netproto::LoadSecretFile(masterFile, master, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    if (!IdsFit(appId, userId)) {
        return 2;
    }
    // Stays 0 when no store is given; otherwise the store's current value replaces it before the
    // key is derived.
    std::uint64_t generation = 0;
    if (StoreGiven(store)) {
        // Failing to open the store ends the command instead of falling back to generation 0,
        // which would print a key that a revoked user can't use.
        const auto generations = storaged::OpenKeyGenerations(
            store, [](const std::string& line) { std::cerr << "revaduzor-storaged: " << line << "\n"; },
            error);
        if (!generations) {
            std::cerr << "revaduzor-storaged: " << error << "\n";
            return 2;
        }
        generation = generations->Current(appId, userId);
    } else {
        // Goes to standard error, so a script that captures standard output still gets the key
        // alone.
        std::cerr << "revaduzor-storaged: no store given (--root or --backend rados): the key of "
                     "generation 0, which a revoked user can't use\n";
    }
    // The generation is one of the inputs, so the same user gets a different key after a
    // revocation while the master key stays the same.
    const netproto::Secret key = netproto::DeriveUserKey(master, appId, userId, generation);
    // The one line a successful run puts on standard output; warnings and errors go to standard
    // error.
    std::cout << netproto::Hex(key.bytes().data(), key.bytes().size()) << std::endl;
    return 0;
}

// `revaduzor-storaged revoke ...`: moves one user to its next key generation, so every key it
// was issued is refused by every daemon of the store within seconds.
int RevokeUserKeys(int argc, char** argv) {
    std::string appId;
    std::string userId;
    storaged::DaemonOptions store;
    CLI::App app{"revaduzor-storaged revoke: refuse every key one user was issued so far",
                 "revaduzor-storaged revoke"};
    app.add_option("--app-id", appId, "the application id")->required();
    app.add_option("--user-id", userId, "the user id")->required();
    AddStoreOptions(app, store);
    CLI11_PARSE(app, argc, argv);
    if (!IdsFit(appId, userId)) {
        return 2;
    }
    // Unlike user-key, this can't go on without a store: the new generation would have nowhere to
    // be kept.
    if (!StoreGiven(store)) {
        std::cerr << "revaduzor-storaged: revoke needs the store: --root, or --backend rados\n";
        return 2;
    }
    // Filled in by the call below with the user's new generation, which the closing message
    // reports.
    std::uint64_t generation = 0;
    std::string error;
    if (!storaged::BumpKeyGeneration(store, appId, userId, generation, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    // Printed only after the store has taken the change, so a script can rely on this line and on
    // exit code 0.
    std::cout << "revoked the keys of user " << userId << " of app " << appId
              << "; its keys are now of generation " << generation
              << " (issue one with user-key)" << std::endl;
    return 0;
}

// The server's TLS: TLS 1.2 at least, the certificate chain and key of the options. TLS 1.2
// only with forward secrecy and an AEAD cipher (TLS 1.3 has no other suites).
std::unique_ptr<boost::asio::ssl::context> MakeTlsContext(const storaged::DaemonOptions& options,
                                                          std::string& error) {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    // The tls_server method negotiates whichever versions OpenSSL allows, so the lowest one is set
    // separately.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(ssl::context::default_workarounds | ssl::context::single_dh_use);
    // This list rules TLS 1.2 only; OpenSSL keeps the TLS 1.3 suites in a setting of their own.
    // The plus sign means both properties at once, so ECDHE+AESGCM picks suites that have the two
    // together. The call fails when nothing in the list matches, which is the case reported here.
    if (SSL_CTX_set_cipher_list(context->native_handle(),
                                "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1) {
        error = "no TLS 1.2 cipher suite with forward secrecy and AEAD in this OpenSSL";
        return nullptr;
    }
    boost::system::error_code failure;
    // The error_code form is used for both files, so a bad path comes back as a message naming the
    // option instead of as an exception.
    context->use_certificate_chain_file(options.tlsCert, failure);
    if (failure) {
        error = "--tls-cert " + options.tlsCert + ": " + failure.message();
        return nullptr;
    }
    context->use_private_key_file(options.tlsKey, ssl::context::pem, failure);
    if (failure) {
        error = "--tls-key " + options.tlsKey + ": " + failure.message();
        return nullptr;
    }
    // Each file can load well and still not belong to the other, so the pair is checked at start,
    // before a client connects.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        error = "--tls-key " + options.tlsKey + " is not the key of --tls-cert " + options.tlsCert;
        return nullptr;
    }
    return context;
}

}  // namespace

// Settles the options first, then opens what the service depends on, and listens last, so a failed
// start ends with exit code 2 before any request is taken. The server is declared after the
// objects its context refers to and so is destroyed before them; keep that order when adding to
// it.
int main(int argc, char** argv) {
    // A command is recognised only as the very first argument, before the daemon's own options are
    // parsed; after another option the word is just an unexpected argument.
    if (argc > 1 && std::string(argv[1]) == "user-key") {
        // Shifts the arguments by one, so the command's name takes the place of the program's:
        // with "revaduzor-storaged user-key --help", argc goes from 3 to 2 and argv[1] is
        // "--help".
        return PrintUserKey(argc - 1, argv + 1);
    }
    if (argc > 1 && std::string(argv[1]) == "revoke") {
        return RevokeUserKeys(argc - 1, argv + 1);
    }
    storaged::DaemonOptions options;
    CLI::App app{"revaduzor-storaged: the reference storage service over the network",
                 "revaduzor-storaged"};
    app.set_version_flag("--version", "revaduzor-storaged " REVADUZOR_VERSION,
                         "print the daemon's version and exit");
    app.footer("Subcommands (each takes --help):\n"
               "  user-key   print the key of one user of one app, from the master key\n"
               "  revoke     refuse every key one user was issued so far");
    app.add_option("--listen", options.listen, "address to listen on")->capture_default_str();
    CLI::Option* tlsCert = app.add_option(
        "--tls-cert", options.tlsCert,
        "serve TLS (1.3, or 1.2 with ECDHE and AEAD) with this certificate chain, PEM, the "
        "server's certificate first");
    app.add_option("--tls-key", options.tlsKey, "the private key of --tls-cert, PEM")
        ->needs(tlsCert);
    // Together with the needs() above, this makes either TLS option without the other a parse
    // error. It comes after --tls-key is added because CLI11 looks the name up at once.
    tlsCert->needs("--tls-key");
    app.add_flag("--insecure-plain", options.insecurePlain,
                 "without TLS, serve plain HTTP on an address other than loopback (signed, not "
                 "encrypted)");
    app.add_option("--port", options.port, "port to listen on; 0 picks a free one")
        ->capture_default_str();
    app.add_option("--root", options.root,
                   "folder that holds the stored trees (the local backend; needed for it)");
    app.add_option("--backend", options.backend, "where files are kept: local or rados")
        ->capture_default_str()
        ->check(CLI::IsMember({"local", "rados"}));
    app.add_option("--ceph-conf", options.cephConf, "rados: the cluster's configuration file")
        ->capture_default_str();
    app.add_option("--ceph-keyring", options.cephKeyring,
                   "rados: the keyring (default: the one the configuration names)");
    app.add_option("--ceph-user", options.cephUser, "rados: the cluster user")->capture_default_str();
    app.add_option("--pool", options.pool, "rados: the pool that holds the stored trees")
        ->capture_default_str();
    app.add_option("--ceph-timeout-s", options.cephTimeoutSeconds,
                   "rados: the longest any call to the cluster may take")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--secret-file", options.secretFile,
                   "file holding the master key, from which every user's key is derived")
        ->required();
    app.add_flag("--refuse-legacy-keys", options.refuseLegacyKeys,
                 "refuse keys of the form issued before key generations (otherwise accepted for "
                 "users never revoked)");
    // The option is kept so that, after parsing, a limit that was given can be told from the
    // default.
    CLI::Option* requestLimit =
        app.add_option("--max-request-bytes", options.maxRequestBytes,
                       "largest request body (default: what the largest file needs)");
    app.add_option("--max-file-bytes", options.maxFileBytes, "largest stored file")
        ->capture_default_str()
        ->check(CLI::Range(std::uint64_t{0}, storagesvc::kMaxFileBytes));
    app.add_option("--io-timeout-ms", options.ioTimeoutMs, "time limit of each read and write")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600000u));
    AddConnectionOptions(app, options);
    app.add_option("--stop-grace-ms", options.stopGraceMs,
                   "after SIGTERM, how long requests in flight may take before they are cut")
        ->capture_default_str()
        ->check(CLI::Range(0u, 3600000u));
    // The lower bound of 1 matters beyond the rate check: the longest request time below is worked
    // out by dividing by this rate. The upper bound is 2 to the power of 40 bytes a second.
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
    app.add_option("--metrics-listen", options.metricsListen,
                   "serve metrics in Prometheus' text format on ADDRESS:PORT (port 0 picks one)");
    app.add_option("--metrics-port-file", options.metricsPortFile,
                   "also write the metrics port to this file");
    app.add_option("--log-file", options.logFile,
                   "append standard output and error to this file");
    app.add_option("--quota-bytes", options.quotaBytes, "each user's most bytes (default: no limit)");
    app.add_option("--quota-files", options.quotaFiles, "each user's most files (default: no limit)");
    app.add_option("--quota-file", options.quotaFile,
                   "quotas of single users, read again on SIGHUP: lines of <app-id> <user-id> "
                   "<bytes> <files> [<class>]");
    CLI11_PARSE(app, argc, argv);
    // Checked by hand after parsing, as --root can't be marked required while the rados backend
    // does without it.
    if (options.backend == "local" && options.root.empty()) {
        std::cerr << "revaduzor-storaged: --root is required for the local backend\n";
        return 2;
    }
    // Asks whether the option was given, not what its value is, so any number set by hand is kept,
    // even one too small for the largest file. It has to come after parsing, when --max-file-bytes
    // is final.
    if (requestLimit->count() == 0) {
        options.maxRequestBytes = storagesvc::RequestBytesFor(options.maxFileBytes);
    }

    // Done after parsing, so option errors and --help still reach the terminal. Both streams open
    // the same file in append mode, so neither writes over the other's lines, and std::cout and
    // std::cerr follow because they are tied to the C streams.
    if (!options.logFile.empty() &&
        (std::freopen(options.logFile.c_str(), "a", stdout) == nullptr ||
         std::freopen(options.logFile.c_str(), "a", stderr) == nullptr)) {
        return 2;  // nowhere left to say why
    }

    // Scrapes of the metrics are counted in only when a metrics address is given.
    const unsigned long descriptors = storaged::DescriptorsNeeded(
        options.maxConnections, options.maxWaitingConnections,
        options.metricsListen.empty() ? 0 : storaged::MetricsListener::kMaxScrapes);
    // The result is the limit now in force, which may be lower than what was asked for; that case
    // is only warned about.
    const unsigned long descriptorLimit = storaged::RaiseDescriptorLimit(descriptors);
    if (descriptorLimit < descriptors) {
        // Served all the same: a listener that runs out of descriptors waits and tries again.
        std::cerr << "revaduzor-storaged: the open-file limit (" << descriptorLimit
                  << ") is below the " << descriptors << " that --max-connections "
                  << options.maxConnections
                  << " needs; connections beyond it wait for descriptors (raise LimitNOFILE or "
                     "ulimit -n)\n";
    }

    netproto::Secret secret;
    std::string error;
    if (!netproto::LoadSecretFile(options.secretFile, secret, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }

    // SIGPIPE would end the daemon on a write to a client that left.
    std::signal(SIGPIPE, SIG_IGN);

    // The longest a request may take: its deadline at the largest size, and a stop's grace.
    const auto longest = std::chrono::seconds(
        (options.ioTimeoutMs + options.stopGraceMs) / 1000 + 1 +
        options.maxRequestBytes / std::max<std::uint64_t>(options.minRateBytes, 1));
    // Read before any store is opened, so a bad quota file ends the start early. When the same
    // read fails later, on SIGHUP, the daemon reports it and goes on.
    const std::unique_ptr<storaged::QuotaBook> quotas = storaged::OpenQuotaBook(options, error);
    if (!quotas) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    storagesvc::Settings settings;
    std::shared_ptr<storaged::UsageMetrics> usageMetrics;
    settings.root = options.root;
    settings.maxRequestBytes = options.maxRequestBytes;
    settings.maxFileBytes = options.maxFileBytes;
    // Ties the storage service's chunk size to the size of an answer's pieces, so the two change
    // together.
    settings.chunkBytes = storaged::kAnswerPieceBytes;
    if (options.backend == "rados") {
        // Filled in completely before use, since both the backend and the usage ledger are made
        // from it.
        storagesvc::RadosSettings rados;
        rados.confFile = options.cephConf;
        rados.keyring = options.cephKeyring;
        rados.user = options.cephUser;
        rados.pool = options.pool;
        rados.timeout = std::chrono::seconds(options.cephTimeoutSeconds);
        // Other daemons on the pool may be running uploads: only what is older than any
        // request can take is swept, at start too.
        rados.minStaleAge = longest;
        // A version replaced or deleted stays as long as a fetch of it through another daemon
        // may still be running.
        rados.retireGrace = longest;
        rados.log = [](const std::string& line) {
            std::cerr << "revaduzor-storaged: " << line << std::endl;
        };
        settings.backend = storagesvc::MakeRadosBackend(rados, error);
        // The ledger is tried only once the backend exists, so error holds the message of the one
        // that failed.
        if (!settings.backend || !(usageMetrics = storaged::SetUpUsage(options, &rados, *quotas,
                                                                       settings, error))) {
            std::cerr << "revaduzor-storaged: " << error << "\n";
            return 2;
        }
    } else {
        // Without pool settings SetUpUsage takes its local branch, which has no failing return, so
        // there is no result to test here.
        usageMetrics = storaged::SetUpUsage(options, nullptr, *quotas, settings, error);
    }
    // Reports one of three outcomes: the reason when the read failed, a note when no quota file
    // was named, or the name of the file read again. It works on the same book that the storage
    // settings and the usage endpoint ask, so new quotas need no restart.
    const storaged::HangupReload reloadQuotas([&quotas] {
        std::string why;
        std::cerr << "revaduzor-storaged: "
                  << (!quotas->Reload(why)        ? why
                      : quotas->file().empty() ? std::string("no quota file to read again")
                                               : "quotas read again from " + quotas->file())
                  << std::endl;
    });
    storagesvc::StorageService storage(settings);
    // Daemons on one pool share their nonces, so a request replayed to another is refused too;
    // on a local folder each daemon keeps its own.
    std::unique_ptr<netproto::NonceStore> nonces;
    if (options.backend == "rados") {
        nonces = storaged::OpenSharedNonces(options, error);
        if (!nonces) {
            std::cerr << "revaduzor-storaged: " << error << "\n";
            return 2;
        }
    } else {
        // Nonces of requests dated before the start went with the last run.
        nonces = std::make_unique<netproto::ReplayCache>(netproto::kDefaultClockSkewSeconds,
                                                         options.replayEntriesPerUser,
                                                         static_cast<std::int64_t>(std::time(nullptr)));
    }
    // Takes the same clock skew as the nonce store, in either backend. Change them together: a
    // store that forgot nonces sooner than the verifier stops accepting their dates would let a
    // repeated request through.
    netproto::RequestVerifier verifier(secret, *nonces, netproto::kDefaultClockSkewSeconds,
                                       netproto::kDefaultFutureSkewSeconds);
    // The option refuses and the verifier accepts, hence the negation: without the flag, legacy
    // keys are accepted.
    verifier.AcceptLegacyKeys(!options.refuseLegacyKeys);
    const auto generations = storaged::OpenKeyGenerations(
        options, [](const std::string& line) { std::cerr << "revaduzor-storaged: " << line << std::endl; },
        error);
    if (!generations) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    // Set before the server exists, so no request is verified without the key generations.
    verifier.UseKeyGenerations(*generations);
    storaged::RequestLog log;
    // Worked through for an I/O time-out of 30000 ms, a grace of 5500 ms, a limit of 1000000 bytes
    // and a rate of 1000 bytes a second: longest is 35 + 1 + 1000 = 1036 seconds. The sweeper then
    // runs every 518 seconds, half of that, which is within its bounds of 1 second and 10 minutes.
    const storaged::UploadSweeper sweeper(storage, log, longest);
    std::atomic<bool> stopping{false};
    // Stays null without a certificate, and that null is what the server context and the start
    // message go by for plain HTTP.
    std::unique_ptr<boost::asio::ssl::context> tls;
    if (!options.tlsCert.empty()) {
        tls = MakeTlsContext(options, error);
        if (!tls) {
            std::cerr << "revaduzor-storaged: " << error << "\n";
            return 2;
        }
    }
    storaged::Metrics metrics;
    // A plain pointer: usageMetrics above keeps the object alive for as long as metrics is in use.
    metrics.usage = usageMetrics.get();
    const storaged::StorageProbe health(storage, nonces.get());
    // settings.usage is the metered ledger, whose Read passes straight through, so asking for
    // one's usage doesn't change the metrics.
    const storaged::UsageEndpoint usage(settings.usage, *quotas);
    // The pointers in here belong to main's own locals, so none of those may be reset or moved
    // while the server runs.
    storaged::ServerContext context{options,   verifier, storage, log,    stopping,
                                    tls.get(), &metrics, &health, &usage};
    storaged::Server server(context);
    // Listening comes before the port is reported anywhere, since with port 0 the real number is
    // known only once the socket is bound.
    if (!server.Listen(options.listen, options.port, error)) {
        std::cerr << "revaduzor-storaged: " << error << "\n";
        return 2;
    }
    // Made in any case, but it opens a socket only when --metrics-listen is given.
    storaged::MetricsListener metricsListener(metrics);
    if (!options.metricsListen.empty()) {
        if (!metricsListener.Listen(options.metricsListen, error)) {
            std::cerr << "revaduzor-storaged: " << error << "\n";
            return 2;
        }
        // Written after Listen, which settles the port, and before Start, so a failure here ends
        // the daemon before metrics are served.
        if (!options.metricsPortFile.empty() &&
            !WritePortFile(options.metricsPortFile, metricsListener.port())) {
            std::cerr << "revaduzor-storaged: can't write " << options.metricsPortFile << "\n";
            return 2;
        }
        metricsListener.Start();
    }
    // Written after the metrics port file, so a script that waits for this file can then read the
    // other one as well.
    if (!options.portFile.empty() && !WritePortFile(options.portFile, server.port())) {
        std::cerr << "revaduzor-storaged: can't write " << options.portFile << "\n";
        return 2;
    }
    // Shows the bound port, not the one asked for, and std::endl flushes the line, so a parent
    // process reading through a pipe sees it at once.
    std::cout << "revaduzor-storaged listening on " << options.listen << ":" << server.port()
              << (tls ? " (TLS)" : " (plain HTTP)")
              << (options.enableFaults ? " (fault instructions enabled)" : "") << std::endl;
    // Both watchers start only here, when nothing is left that could make the start fail.
    if (options.stopOnStdinEof) {
        StopWhenStdinEnds();
    }
    if (!options.runWhileFile.empty()) {
        StopWhenFileIsGone(options.runWhileFile);
    }
    // Blocks for as long as the daemon serves. Afterwards the locals go in reverse order, and the
    // sweeper's destructor waits for a sweep that is still running, so the process can take a
    // little longer to end than the message below suggests.
    server.Run();
    std::cerr << "revaduzor-storaged: stopped\n";
    return 0;
}
