// A connection to one namespace of one pool, with every call to the cluster bounded in time.
#pragma once

#include <rados/librados.h>

#include <cstdint>
#include <string>

namespace storaged {

struct RadosPlace {
    std::string conf;      // the cluster's configuration file
    std::string keyring;   // empty: the one the configuration names
    std::string user;      // such as client.admin
    std::string pool;
    std::string nameSpace = "revaduzor-nonces";
    std::uint32_t opTimeoutSeconds = 10;  // a cluster that does not answer is Unavailable after this
};

// Connected to `place`, or false with `error` set and nothing left open.
bool ConnectRados(const RadosPlace& place, rados_t& cluster, rados_ioctx_t& pool,
                  std::string& error);

std::string RadosWhy(int result);

}  // namespace storaged
