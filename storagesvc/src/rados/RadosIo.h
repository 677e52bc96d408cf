// Thin owners of librados' handles: the cluster connection, an I/O context in one namespace,
// an omap read and a compound write, each freed with its owner.
#pragma once

#include <rados/librados.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpOutcomes.h"

namespace storagesvc::rados {

// Whether an error code is one of the cluster (unreachable, full, timed out, refused...)
// rather than an answer about the object (missing, exists, guard failed).
bool IsClusterError(int rc);
// A few words for an error of the cluster: "timed out", "cluster full", ...
std::string DescribeError(int rc);

class Cluster {
public:
    Cluster() = default;
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    rados_t handle = nullptr;
    std::string pool;
    std::function<void(const std::string&)> log;
    // RadosSettings::indexWriteSeam.
    std::function<int(const std::string& object, std::function<int()> write)> indexWriteSeam;

    // What became of the operations Note was told of, for the daemon's health.
    mutable OpOutcomes outcomes;

    // Tells of rc when it is an error of the cluster; returns rc.
    int Note(int rc, const char* what, const std::string& ns, const std::string& object) const;
};

// Where one disk's objects are: a namespace of the pool, and a prefix of their names.
struct Space {
    std::string ns;
    std::string keys;
};

// One I/O context in the pool, in one space; used by one thread at a time. Every object name
// given to it is taken within its space.
class Io {
public:
    Io(const Cluster& cluster, Space space);
    ~Io();
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;

    bool ok() const { return io_ != nullptr; }
    const Cluster& cluster() const { return cluster_; }
    int openError() const { return openError_; }
    rados_ioctx_t get() const { return io_; }
    const std::string& ns() const { return space_.ns; }
    const std::string& keys() const { return space_.keys; }
    // The object's name in the pool's namespace.
    std::string Name(const std::string& object) const { return space_.keys + object; }
    int Note(int rc, const char* what, const std::string& object) const {
        return cluster_.Note(rc, what, space_.ns, Name(object));
    }

    // The values of those keys that exist, and the object's version: 0, or -ENOENT and the
    // like.
    int GetValues(const std::string& object, const std::vector<std::string>& keys,
                  std::map<std::string, std::string>& values, std::uint64_t& version);
    // Up to max keys after startAfter that begin with prefix, with their values.
    int GetRange(const std::string& object, const std::string& startAfter,
                 const std::string& prefix, std::uint64_t max,
                 std::map<std::string, std::string>& values, bool& more, std::uint64_t& version);
    // Removes objects "d:<id>.0" on: count of them, or with count 0 until two in a row are
    // missing. 0 when every one is gone.
    int RemoveStripes(const std::string& id, std::uint64_t count);

private:
    const Cluster& cluster_;
    const Space space_;
    rados_ioctx_t io_ = nullptr;
    int openError_ = 0;
};

// A compound write on one object, done whole or not at all.
class WriteOp {
public:
    WriteOp() : op_(rados_create_write_op()) {}
    ~WriteOp() {
        if (op_ != nullptr) rados_release_write_op(op_);
    }
    WriteOp(const WriteOp&) = delete;
    WriteOp& operator=(const WriteOp&) = delete;

    WriteOp& AssertVersion(std::uint64_t version) {
        rados_write_op_assert_version(op_, version);
        return *this;
    }
    WriteOp& AssertExists() {
        rados_write_op_assert_exists(op_);
        return *this;
    }
    WriteOp& Create(bool exclusive) {
        rados_write_op_create(op_, exclusive ? LIBRADOS_CREATE_EXCLUSIVE : LIBRADOS_CREATE_IDEMPOTENT,
                              nullptr);
        return *this;
    }
    WriteOp& Set(const std::string& key, const std::string& value);
    WriteOp& Erase(const std::string& key);
    // Only while the key holds exactly value.
    WriteOp& Holds(const std::string& key, const std::string& value);
    WriteOp& RemoveObject() {
        rados_write_op_remove(op_);
        return *this;
    }
    int Run(Io& io, const std::string& object);
    // Not through the test's seam, which is for the writes of folder indexes.
    int RunOwn(Io& io, const std::string& object) {
        return rados_write_op_operate(op_, io.get(), io.Name(object).c_str(), nullptr, 0);
    }

private:
    rados_write_op_t op_;
    // Where a comparison's outcome goes: it lives as long as the operation, which a test's
    // seam may run late.
    std::shared_ptr<int> cmpResult_ = std::make_shared<int>(0);
};

// Whether a guarded write failed on its guard (the object changed since it was read).
inline bool GuardFailed(int rc) { return rc == -ERANGE || rc == -EOVERFLOW || rc == -ECANCELED; }

}  // namespace storagesvc::rados
