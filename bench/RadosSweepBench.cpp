// What a daemon's start and its sweeps cost on a pool of many folders: N folder indexes (20,000
// unless told otherwise on the command line) are made in a store of their own, then it prints
// the time to connect (all a daemon waits for before it listens; its sweeps run beside
// serving), the first sweep (which lists the pool once, for what older daemons left) and the
// next ones (which read only the indexes named as holding work). Fails nothing. Runs on the
// cluster that REVADUZOR_CEPH_CONF (and _KEYRING, _USER, _POOL) names.
#include <rados/librados.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "storagesvc/RadosBackend.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes `count` empty folder indexes "<keys>i:/f<n>" in namespace ns, 256 writes in flight.
bool MakeIndexes(const std::string& ns, const std::string& keys, long count) {
    rados_t cluster = nullptr;
    rados_ioctx_t io = nullptr;
    bool ok = rados_create2(&cluster, "ceph", Environment("REVADUZOR_CEPH_USER").c_str(), 0) == 0 &&
              rados_conf_read_file(cluster, Environment("REVADUZOR_CEPH_CONF").c_str()) == 0 &&
              rados_conf_set(cluster, "keyring", Environment("REVADUZOR_CEPH_KEYRING").c_str()) == 0 &&
              rados_connect(cluster) == 0 &&
              rados_ioctx_create(cluster, Environment("REVADUZOR_CEPH_POOL").c_str(), &io) == 0;
    if (ok) rados_ioctx_set_namespace(io, ns.c_str());
    std::vector<rados_completion_t> flying;
    for (long n = 0; ok && n < count; ++n) {
        rados_completion_t completion = nullptr;
        rados_aio_create_completion2(nullptr, nullptr, &completion);
        const std::string object = keys + "i:/f" + std::to_string(n);
        ok = rados_aio_write_full(io, object.c_str(), completion, "", 0) == 0;
        flying.push_back(completion);
        if (flying.size() == 256 || n + 1 == count) {
            for (rados_completion_t done : flying) {
                rados_aio_wait_for_complete(done);
                ok = ok && rados_aio_get_return_value(done) == 0;
                rados_aio_release(done);
            }
            flying.clear();
        }
    }
    for (rados_completion_t done : flying) {
        rados_aio_wait_for_complete(done);
        rados_aio_release(done);
    }
    if (io != nullptr) rados_ioctx_destroy(io);
    if (cluster != nullptr) rados_shutdown(cluster);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (Environment("REVADUZOR_CEPH_CONF").empty()) {
        std::cout << "no cluster named (REVADUZOR_CEPH_CONF); nothing measured\n";
        return 0;
    }
    const long count = argc > 1 ? std::atol(argv[1]) : 20000;
    storagesvc::RadosSettings settings;
    settings.confFile = Environment("REVADUZOR_CEPH_CONF");
    settings.keyring = Environment("REVADUZOR_CEPH_KEYRING");
    settings.user = Environment("REVADUZOR_CEPH_USER");
    settings.pool = Environment("REVADUZOR_CEPH_POOL");
    settings.namespacePrefix = "sweep-bench-" + std::to_string(std::random_device{}()) + "/";
    const double made = Seconds([&] {
        if (!MakeIndexes(settings.namespacePrefix + "app", "u1/1/", count)) std::cerr << "making the indexes failed\n";
    });
    std::unique_ptr<storagesvc::Backend> backend;
    std::string error;
    const double start = Seconds([&] { backend = storagesvc::MakeRadosBackend(settings, error); });
    if (!backend) {
        std::cerr << "no backend: " << error << "\n";
        return 1;
    }
    const double first = Seconds([&] { backend->RemoveStaleUploads(std::chrono::seconds(0)); });
    const double next = Seconds([&] { backend->RemoveStaleUploads(std::chrono::seconds(0)); });
    std::printf("%ld folder indexes (made in %.2f s): start %.3f s, first sweep (pool listed once) %.2f s, "
                "next sweep %.3f s\n",
                count, made, start, first, next);
    return 0;
}
