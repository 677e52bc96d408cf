/*
 * Opens a RADOS client and a pool handle in the order librados needs: create, configure, connect,
 * then open the pool. On success the caller owns both handles and must destroy `pool` before
 * shutting down `cluster`.
 */
#include "RadosConnect.h"

#include <cstring>

namespace storaged {

// librados reports errors as negative errno values, so -2 and 2 give the same text.
std::string RadosWhy(int result) { return std::strerror(result < 0 ? -result : result); }

bool ConnectRados(const RadosPlace& place, rados_t& cluster, rados_ioctx_t& pool,
                  std::string& error) {
    cluster = nullptr;
    int result = rados_create2(&cluster, "ceph", place.user.c_str(), 0);
    if (result < 0) {
        error = "RADOS: can't make a client for " + place.user + ": " + RadosWhy(result);
        return false;
    }
    const std::string timeout = std::to_string(place.opTimeoutSeconds);
    // Read first, so the keyring and time-outs set below override the file's own; they must be in
    // place before rados_connect.
    result = rados_conf_read_file(cluster, place.conf.c_str());
    if (result < 0) {
        error = "RADOS: can't read " + place.conf + ": " + RadosWhy(result);
    } else if (!place.keyring.empty() &&
               (result = rados_conf_set(cluster, "keyring", place.keyring.c_str())) < 0) {
        error = "RADOS: keyring " + place.keyring + ": " + RadosWhy(result);
    } else if ((result = rados_conf_set(cluster, "rados_osd_op_timeout", timeout.c_str())) < 0 ||
               (result = rados_conf_set(cluster, "rados_mon_op_timeout", timeout.c_str())) < 0 ||
               (result = rados_conf_set(cluster, "client_mount_timeout", timeout.c_str())) < 0) {
        error = "RADOS: can't set the time-outs: " + RadosWhy(result);
    } else if ((result = rados_connect(cluster)) < 0) {
        error = "RADOS: can't reach the cluster of " + place.conf + ": " + RadosWhy(result);
    }
    // The first failing step ends the chain with `result` negative, so one shutdown here serves
    // them all.
    if (result < 0) {
        rados_shutdown(cluster);
        return false;
    }
    pool = nullptr;
    result = rados_ioctx_create(cluster, place.pool.c_str(), &pool);
    if (result < 0) {
        error = "RADOS: pool " + place.pool + ": " + RadosWhy(result);
        rados_shutdown(cluster);
        return false;
    }
    // Applies to every later operation through `pool`, keeping its objects apart from others in
    // the same pool.
    rados_ioctx_set_namespace(pool, place.nameSpace.c_str());
    return true;
}

}  // namespace storaged
