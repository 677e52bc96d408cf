// What revaduzor-storaged is told on its command line. Read once at start, then shared
// read-only by every connection thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "storagesvc/Limits.h"

namespace storaged {

struct DaemonOptions {
    std::string listen = "127.0.0.1";  // loopback unless told otherwise
    // TLS with this certificate chain and private key (PEM files), both or neither.
    std::string tlsCert;
    std::string tlsKey;
    // Plain HTTP is signed, not encrypted: without TLS, another address than loopback only
    // with this.
    bool insecurePlain = false;
    std::uint16_t port = 8790;          // 0: the system picks one, which is printed
    std::string root;                   // the local backend's folder
    // Where the files are kept: "local" (the folder root) or "rados" (a pool of a cluster).
    std::string backend = "local";
    std::string cephConf = "/etc/ceph/ceph.conf";
    std::string cephKeyring;  // empty: the one the conf names
    std::string cephUser = "client.admin";
    std::string pool = "revaduzor";
    // Every call to the cluster ends within this, so a dead cluster gives errors, not hangs.
    unsigned cephTimeoutSeconds = 10;
    std::string secretFile;
    // Keys of the form issued before key generations are refused too, not only revoked ones.
    bool refuseLegacyKeys = false;
    // Made to fit maxFileBytes unless given.
    std::uint64_t maxRequestBytes = storagesvc::RequestBytesFor(storagesvc::kMaxFileBytes);
    // Never above the largest file a client can read back.
    std::uint64_t maxFileBytes = storagesvc::kMaxFileBytes;
    // Every single read or write of a connection ends within this time.
    std::uint32_t ioTimeoutMs = 30000;
    // Connections serving an authenticated request at once, in all and from one peer (an
    // IPv4 address or an IPv6 /64).
    unsigned maxConnections = 64;
    unsigned maxConnectionsPerPeer = 16;
    // Connections waiting for a request head (new ones, and kept-alive ones between
    // requests), counted apart; when they run short the oldest is closed for the new one.
    unsigned maxWaitingConnections = 256;
    unsigned maxWaitingConnectionsPerPeer = 16;
    // A new connection's TLS handshake, and then its first request head, must each be done
    // within this.
    std::uint32_t handshakeTimeoutMs = 5000;
    std::uint32_t headTimeoutMs = 5000;
    // A kept-alive connection is closed when no next request head came within this.
    std::uint32_t idleTimeoutMs = 15000;
    std::uint32_t maxRequestsPerConnection = 1000;
    // Threads that run every connection's I/O, and threads that serve requests (the storage
    // action may block on the store).
    unsigned ioThreads = 2;
    // Balancers: a connection from one of these addresses begins with a PROXY protocol
    // version 2 header, and the client it names is the connection's peer.
    std::vector<std::string> proxyFrom;
    unsigned storageThreads = 32;
    // After a stop signal the requests in flight have this long to finish; then they are cut.
    std::uint32_t stopGraceMs = 5000;
    // After the first I/O time-out a request body must keep arriving at this many bytes a
    // second on average: the request's deadline is io-timeout + length / rate.
    std::uint64_t minRateBytes = 64 * 1024;
    // The rate is also held over every window of this long while the body is awaited.
    std::uint32_t rateWindowMs = 10000;
    // Nonces kept per user within the replay window; a user with this many gets 429.
    std::size_t replayEntriesPerUser = 20000;
    // Fault instructions in requests are obeyed only with this set; for tests.
    bool enableFaults = false;
    // With enableFaults: the instruction for a request that carries none is the first line of
    // this file, read as the request arrives (none while the file is absent or empty). Lets a
    // test make a daemon misbehave for a client that sends no fault header, such as a host.
    std::string faultFile;
    // The port is also written here (whole, then renamed into place), for a starting process.
    std::string portFile;
    // Stop as on SIGTERM when standard input ends: a parent that dies takes the daemon along.
    bool stopOnStdinEof = false;
    // Stop as on SIGTERM once this file is gone; for a parent that can't signal or pipe to its
    // child (a Windows test under Wine starting this Linux program).
    std::string runWhileFile;
    // ADDRESS:PORT of the metrics' own listener; none when empty.
    std::string metricsListen;
    // The metrics port is also written here, as portFile is.
    std::string metricsPortFile;
    // Every user's quota unless the quota file names it (kUnlimited: none), and that file,
    // read again on SIGHUP; none when empty.
    std::uint64_t quotaBytes = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t quotaFiles = std::numeric_limits<std::uint64_t>::max();
    std::string quotaFile;
    // Standard output and error go to the end of this file instead.
    std::string logFile;
};

}  // namespace storaged
