// One sweep of a store at a time, whichever daemon runs it: an exclusive lock of the cluster,
// held for a bounded time, so that one left by a daemon that died expires on its own.
#pragma once

#include <chrono>
#include <string>

#include "RadosIo.h"

namespace storagesvc::rados {

class SweepLease {
public:
    // Tries to take the lease on `object` of io's space for `length`; taken() tells.
    SweepLease(Io& io, std::string object, std::chrono::seconds length);
    ~SweepLease();
    SweepLease(const SweepLease&) = delete;
    SweepLease& operator=(const SweepLease&) = delete;

    bool taken() const { return taken_; }
    // Extends the lease once half of it has passed (taking it again if it expired and no one
    // else took it): false when another daemon holds it now, and the sweep should stop.
    bool Keep();

private:
    int Lock(unsigned char flags);

    Io& io_;
    const std::string object_;
    const std::chrono::seconds length_;
    std::string cookie_;
    std::chrono::steady_clock::time_point renewed_;
    bool taken_ = false;
};

// The lock's name, as every daemon of a store takes it.
inline const char kSweepLockName[] = "sweep";

}  // namespace storagesvc::rados
