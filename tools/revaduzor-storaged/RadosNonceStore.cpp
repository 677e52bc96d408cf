#include "RadosNonceStore.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

namespace storaged {

namespace {

constexpr std::int64_t kBucketSeconds = 60;
// Daemons' clocks differ a little: a minute is removed only this long after every daemon
// refuses its requests as stale, so none can still be adding to an object being removed.
constexpr std::int64_t kClockMargin = 60;

std::int64_t BucketOf(std::int64_t timestamp) {
    return timestamp >= 0 ? timestamp / kBucketSeconds : -((-timestamp + kBucketSeconds - 1) / kBucketSeconds);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        hex += digits[u >> 4];
        hex += digits[u & 15];
    }
    return hex;
}

std::string Why(int result) { return RadosWhy(result); }

}  // namespace

std::string RadosNonceStore::ObjectOf(const std::string& user, std::int64_t timestamp) {
    return "m" + std::to_string(BucketOf(timestamp)) + "." + Hex(user);
}

std::unique_ptr<RadosNonceStore> RadosNonceStore::Open(const RadosPlace& place,
                                                       std::int64_t pastSeconds,
                                                       std::size_t entriesPerUser,
                                                       std::string& error) {
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    if (!ConnectRados(place, cluster, pool, error)) {
        return nullptr;
    }
    return std::unique_ptr<RadosNonceStore>(
        new RadosNonceStore(cluster, pool, pastSeconds, entriesPerUser));
}

RadosNonceStore::RadosNonceStore(rados_t cluster, rados_ioctx_t pool, std::int64_t pastSeconds,
                                 std::size_t entriesPerUser)
    : cluster_(cluster),
      pool_(pool),
      past_(pastSeconds),
      local_(pastSeconds, entriesPerUser),
      sweeper_([this] { SweepEveryMinute(); }) {}

RadosNonceStore::~RadosNonceStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
    rados_ioctx_destroy(pool_);
    rados_shutdown(cluster_);
}

netproto::NonceStore::Verdict RadosNonceStore::Admit(const std::string& user,
                                                     const std::string& nonce,
                                                     std::int64_t timestamp, std::int64_t now) {
    const Verdict local = local_.Admit(user, nonce, timestamp, now);
    if (local != Verdict::Admitted) {
        return local;
    }
    const std::string object = ObjectOf(user, timestamp);
    const std::string when = std::to_string(timestamp);
    const char* keys[] = {nonce.c_str()};
    const char* values[] = {when.c_str()};
    const std::size_t lengths[] = {when.size()};
    int compared = 0;
    rados_write_op_t op = rados_create_write_op();
    // The comparison needs the object; an absent key compares equal to an empty value.
    rados_write_op_create(op, LIBRADOS_CREATE_IDEMPOTENT, nullptr);
    rados_write_op_omap_cmp(op, nonce.c_str(), LIBRADOS_CMPXATTR_OP_EQ, "", 0, &compared);
    rados_write_op_omap_set(op, keys, values, lengths, 1);
    const int result = rados_write_op_operate2(op, pool_, object.c_str(), nullptr, 0);
    rados_release_write_op(op);
    if (result == 0) {
        return Verdict::Admitted;
    }
    if (result == -ECANCELED) {
        return Verdict::Replayed;
    }
    std::cerr << "revaduzor-storaged: RADOS: can't record a nonce in " << object << ": "
              << Why(result) << std::endl;
    return Verdict::Unavailable;
}

int RadosNonceStore::Sweep(std::int64_t now) {
    rados_list_ctx_t listing = nullptr;
    if (rados_nobjects_list_open(pool_, &listing) < 0) {
        return -1;
    }
    std::vector<std::string> past;
    const std::int64_t lastPast = BucketOf(now - past_ - kClockMargin) - 1;
    const char* entry = nullptr;
    int result = 0;
    while ((result = rados_nobjects_list_next(listing, &entry, nullptr, nullptr)) == 0) {
        const std::string name(entry);
        const auto dot = name.find('.');
        if (name.size() < 2 || name[0] != 'm' || dot == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const long long bucket = std::strtoll(name.c_str() + 1, &end, 10);
        if (end == name.c_str() + dot && bucket <= lastPast) {
            past.push_back(name);
        }
    }
    rados_nobjects_list_close(listing);
    if (result != -ENOENT) {
        return -1;
    }
    int removed = 0;
    for (const std::string& name : past) {
        // Another daemon's sweep may have been first.
        const int gone = rados_remove(pool_, name.c_str());
        removed += gone == 0 ? 1 : 0;
    }
    return removed;
}

void RadosNonceStore::SweepEveryMinute() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(kBucketSeconds), [this] { return stopping_; })) {
        lock.unlock();
        if (Sweep(static_cast<std::int64_t>(std::time(nullptr))) < 0) {
            std::cerr << "revaduzor-storaged: RADOS: can't list the nonces to sweep them" << std::endl;
        }
        lock.lock();
    }
}

}  // namespace storaged
