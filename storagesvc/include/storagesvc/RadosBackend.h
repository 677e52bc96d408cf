// The backend on a RADOS pool (storagesvc/README.md, "The store on RADOS", has the layout).
// Built where librados is found; elsewhere MakeRadosBackend says the build has none.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "storagesvc/Backend.h"

namespace storagesvc {

struct RadosSettings {
    std::string confFile = "/etc/ceph/ceph.conf";
    std::string keyring;  // empty: the one the conf names
    std::string user = "client.admin";
    std::string pool = "revaduzor";
    // Put before every disk's namespace, so that several stores can share one pool (tests do);
    // the sweep keeps to namespaces that start with it.
    std::string namespacePrefix;
    // Every call to the cluster ends within this: a dead monitor or OSD gives an error.
    std::chrono::seconds timeout{10};
    // File bytes go in objects of at most this size (the cluster refuses objects above its
    // osd_max_object_size, 128 MiB by default).
    std::size_t stripeBytes = 4 * 1024 * 1024;
    // The sweep leaves alone what uploads younger than this left, whatever it is asked, when
    // they have no deadline of their own (uploads of no front end's request, or of an older
    // daemon): with several daemons on one pool, another one's upload may still be running.
    std::chrono::seconds minStaleAge{0};
    // How far the clocks of the processes on the pool may be apart: an upload with a deadline
    // is swept only this long after the last moment its writer may commit it.
    std::chrono::seconds clockSkew{60};
    // A version replaced or deleted keeps its objects this long (and clockSkew more) before
    // the sweep removes them, so that a fetch of it through any daemon that began before
    // finishes with it: longer than the longest fetch may take. Zero: they go at once.
    std::chrono::seconds retireGrace{3600};
    // For tests: each compound write of a folder's index goes through this, given the object
    // and the write; what it returns is the write's result as its caller sees it. A seam may
    // run the write and say it timed out, or keep it and run it later, as a cluster carries
    // out a write whose client gave up on it. Empty: the write runs.
    std::function<int(const std::string& object, std::function<int()> write)> indexWriteSeam;
    // Where errors of the cluster are told (one line each); standard error when empty.
    std::function<void(const std::string&)> log;
};

// Connects to the cluster and opens the pool; null, with error saying why, when it can't.
std::unique_ptr<Backend> MakeRadosBackend(const RadosSettings& settings, std::string& error);

// Whether this build has the RADOS backend.
bool HaveRadosBackend();

}  // namespace storagesvc
