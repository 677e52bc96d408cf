/*
 * Holds an exclusive, expiring RADOS lock under a random cookie from constructor to destructor,
 * provided the sweep calls Keep often enough to renew it; once a renewal fails, the lease stays
 * lost.
 */
#include "SweepLease.h"

#include <sys/time.h>

#include <cerrno>
#include <random>

namespace storagesvc::rados {

SweepLease::SweepLease(Io& io, std::string object, std::chrono::seconds length)
    : io_(io), object_(std::move(object)), length_(length) {
    std::random_device random;
    cookie_ = std::to_string(random()) + "-" + std::to_string(random());
    const int rc = Lock(0);
    taken_ = rc == 0;
    // -EBUSY only means that another holder has the lock, which is no error to report.
    if (rc < 0 && rc != -EBUSY) io_.Note(rc, "take the sweep's lease", object_);
}

SweepLease::~SweepLease() {
    if (taken_) io_.Note(rados_unlock(io_.get(), io_.Name(object_).c_str(), kSweepLockName, cookie_.c_str()),
                         "give up the sweep's lease", object_);
}

bool SweepLease::Keep() {
    if (!taken_) return false;
    if (std::chrono::steady_clock::now() - renewed_ < length_ / 2) return true;
    const int rc = Lock(LIBRADOS_LOCK_FLAG_RENEW);
    if (rc < 0) {
        io_.Note(rc, "keep the sweep's lease", object_);
        taken_ = false;
    }
    return taken_;
}

int SweepLease::Lock(unsigned char flags) {
    timeval duration{};
    duration.tv_sec = static_cast<decltype(duration.tv_sec)>(length_.count());
    // Noted before the request goes out, so a slow answer makes the lease look older than it is,
    // not younger, and renewal comes early.
    renewed_ = std::chrono::steady_clock::now();
    return rados_lock_exclusive(io_.get(), io_.Name(object_).c_str(), kSweepLockName, cookie_.c_str(),
                                "store sweep", &duration, flags);
}

}  // namespace storagesvc::rados
