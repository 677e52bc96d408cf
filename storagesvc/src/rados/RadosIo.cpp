/*
 * Reads, lists and removes objects of a RADOS pool within one namespace, and builds conditional
 * omap writes that are applied as one operation. Reads go through an I/O context opened once per
 * Io, and their return codes pass through Cluster::Note, which feeds the health outcomes and logs
 * cluster trouble before handing the code back. A write is gathered step by step in a WriteOp and
 * reaches the cluster when Run is called, either directly or through the cluster's indexWriteSeam.
 * The Cluster must outlive each Io made from it, since Io keeps a reference and uses its handle.
 */
#include "RadosIo.h"

#include "PoolSpace.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace storagesvc::rados {

// Tells a failing cluster from one that answered "no" about an object. -ENOENT or -ECANCELED gives
// false, -ETIMEDOUT gives true; a positive rc lands in default and gives false.
bool IsClusterError(int rc) {
    switch (-rc) {
        case 0:
        case ENOENT:
        case EEXIST:
        case ERANGE:
        case EOVERFLOW:
        case ECANCELED:
        case ENAMETOOLONG: return false;
        default: return rc < 0;
    }
}

std::string DescribeError(int rc) {
    switch (-rc) {
        case ETIMEDOUT: return "timed out";
        case ENOSPC:
        case EDQUOT: return "cluster full";
        case ENOTCONN:
        case ESHUTDOWN:
        case ECONNREFUSED:
        case EHOSTUNREACH: return "cluster unreachable";
        case EACCES:
        case EPERM: return "refused by the cluster";
        default: break;
    }
    return std::strerror(-rc);
}

Cluster::~Cluster() {
    if (handle != nullptr) rados_shutdown(handle);
}

// Successes are recorded too, since an answer is what shows the cluster to be alive. The code
// comes back unchanged, so callers can end with return Note(...).
int Cluster::Note(int rc, const char* what, const std::string& ns, const std::string& object) const {
    outcomes.Record(rc);
    if (IsClusterError(rc) && log) {
        log("rados: " + std::string(what) + " " + pool + "/" + ns + "/" + object + ": " +
            DescribeError(rc) + " (" + std::to_string(rc) + ")");
    }
    return rc;
}

Io::Io(const Cluster& cluster, Space space) : cluster_(cluster), space_(std::move(space)) {
    openError_ = rados_ioctx_create(cluster.handle, cluster.pool.c_str(), &io_);
    // A failed open is kept in openError_ rather than thrown; io_ is nulled so that the destructor
    // has nothing to destroy.
    if (openError_ < 0) {
        io_ = nullptr;
        cluster.Note(openError_, "open pool", space_.ns, "");
        return;
    }
    rados_ioctx_set_namespace(io_, space_.ns.c_str());
    LetThroughWhenFull(io_);
}

Io::~Io() {
    if (io_ != nullptr) rados_ioctx_destroy(io_);
}

namespace {

// Takes over the iterator and frees it, so a caller must not end it again. The end of the entries
// shows as a null key with a successful return.
void Collect(rados_omap_iter_t iter, std::map<std::string, std::string>& values) {
    for (;;) {
        char* key = nullptr;
        char* value = nullptr;
        std::size_t keyLength = 0;
        std::size_t valueLength = 0;
        if (rados_omap_get_next2(iter, &key, &value, &keyLength, &valueLength) < 0 || key == nullptr) {
            break;
        }
        values[std::string(key, keyLength)] =
            value == nullptr ? std::string() : std::string(value, valueLength);
    }
    rados_omap_get_end(iter);
}

}  // namespace

int Io::GetValues(const std::string& object, const std::vector<std::string>& keys,
                  std::map<std::string, std::string>& values, std::uint64_t& version) {
    values.clear();
    std::vector<const char*> names;
    std::vector<std::size_t> lengths;
    for (const std::string& key : keys) {
        // These pointers refer to the caller's strings, so keys must stay unchanged until the
        // operation has run. Lengths travel alongside, so a key may hold NUL bytes.
        names.push_back(key.data());
        lengths.push_back(key.size());
    }
    rados_read_op_t op = rados_create_read_op();
    rados_omap_iter_t iter = nullptr;
    int rval = 0;
    rados_read_op_omap_get_vals_by_keys2(op, names.data(), names.size(), lengths.data(), &iter,
                                         &rval);
    int rc = rados_read_op_operate(op, io_, Name(object).c_str(), 0);
    rados_release_read_op(op);
    // The omap step reports its own result in rval; it counts only when the operation as a whole
    // succeeded.
    if (rc == 0 && rval < 0) rc = rval;
    if (rc == 0) {
        version = rados_get_last_version(io_);
        Collect(iter, values);
    } else if (iter != nullptr) {
        rados_omap_get_end(iter);
    }
    return Note(rc, "read index", object);
}

// Lists at most max entries, beginning after startAfter and not with it, so a caller pages by
// passing the last key received while more is true. On failure, more and version keep their old
// values.
int Io::GetRange(const std::string& object, const std::string& startAfter,
                 const std::string& prefix, std::uint64_t max,
                 std::map<std::string, std::string>& values, bool& more, std::uint64_t& version) {
    values.clear();
    rados_read_op_t op = rados_create_read_op();
    rados_omap_iter_t iter = nullptr;
    unsigned char pmore = 0;
    int rval = 0;
    rados_read_op_omap_get_vals2(op, startAfter.c_str(), prefix.c_str(), max, &iter, &pmore, &rval);
    int rc = rados_read_op_operate(op, io_, Name(object).c_str(), 0);
    rados_release_read_op(op);
    if (rc == 0 && rval < 0) rc = rval;
    if (rc == 0) {
        version = rados_get_last_version(io_);
        more = pmore != 0;
        Collect(iter, values);
    } else if (iter != nullptr) {
        rados_omap_get_end(iter);
    }
    return Note(rc, "list index", object);
}

// With count 0 the number of stripes is unknown, and removal goes on until two in a row are
// missing: if 0, 1 and 3 exist, the gap at 2 is passed over and the loop ends after 4 and 5. With
// a count, exactly that range is tried, gaps or not, unless the cluster fails. A missing stripe is
// no error, so a repeated removal can still return 0.
int Io::RemoveStripes(const std::string& id, std::uint64_t count) {
    int result = 0;
    int missingInARow = 0;
    for (std::uint64_t n = 0; count == 0 ? missingInARow < 2 : n < count; ++n) {
        const std::string object = "d:" + id + "." + std::to_string(n);
        const int rc = rados_remove(io_, Name(object).c_str());
        missingInARow = rc == -ENOENT ? missingInARow + 1 : 0;
        if (rc < 0 && rc != -ENOENT) {
            // The cluster is failing: the sweep tries again rather than each object waiting
            // out its time-out.
            result = Note(rc, "remove", object);
            if (IsClusterError(rc)) break;
        }
    }
    return result;
}

int WriteOp::Run(Io& io, const std::string& object) {
    const Cluster& cluster = io.cluster();
    if (!cluster.indexWriteSeam) {
        return rados_write_op_operate(op_, io.get(), io.Name(object).c_str(), nullptr, 0);
    }
    // The seam may run the write after this returns: it owns the operation then, and runs it
    // in an I/O context of its own. The omap_cmp result lives with the operation.
    struct Pending {
        rados_write_op_t op = nullptr;
        std::shared_ptr<int> cmpResult;
        Pending() = default;
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending() {
            if (op != nullptr) rados_release_write_op(op);
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->op = op_;
    pending->cmpResult = cmpResult_;
    // Ownership has moved to pending; leaving op_ set would give the operation two owners.
    op_ = nullptr;
    const std::string name = io.Name(object);
    const std::string ns = io.ns();
    const rados_t handle = cluster.handle;
    const std::string pool = cluster.pool;
    // Everything is captured by value because the Io and this WriteOp may be gone when the seam
    // calls back. The cluster handle is still only borrowed and must stay connected until then.
    return cluster.indexWriteSeam(name, [pending, name, ns, handle, pool]() {
        rados_ioctx_t own = nullptr;
        if (rados_ioctx_create(handle, pool.c_str(), &own) < 0) return -EIO;
        // A new context has none of what Io's constructor set up, so the namespace and the
        // full-pool setting are applied again; without the namespace the write would go to another
        // object.
        rados_ioctx_set_namespace(own, ns.c_str());
        LetThroughWhenFull(own);
        const int rc = rados_write_op_operate(pending->op, own, name.c_str(), nullptr, 0);
        rados_ioctx_destroy(own);
        return rc;
    });
}

WriteOp& WriteOp::Set(const std::string& key, const std::string& value) {
    const char* keys[] = {key.data()};
    const char* values[] = {value.data()};
    const std::size_t keyLengths[] = {key.size()};
    const std::size_t valueLengths[] = {value.size()};
    rados_write_op_omap_set2(op_, keys, values, keyLengths, valueLengths, 1);
    return *this;
}

WriteOp& WriteOp::Erase(const std::string& key) {
    const char* keys[] = {key.data()};
    const std::size_t keyLengths[] = {key.size()};
    rados_write_op_omap_rm_keys2(op_, keys, keyLengths, 1);
    return *this;
}

// Makes the whole operation depend on key having exactly this value: on a mismatch none of its
// steps apply and it fails with -ECANCELED, which IsClusterError does not count as trouble.
// cmpResult_ receives the comparison's result when the operation runs, so it must live until then.
WriteOp& WriteOp::Holds(const std::string& key, const std::string& value) {
    rados_write_op_omap_cmp2(op_, key.data(), LIBRADOS_CMPXATTR_OP_EQ, value.data(), key.size(),
                             value.size(), cmpResult_.get());
    return *this;
}

}  // namespace storagesvc::rados
