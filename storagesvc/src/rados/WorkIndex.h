// Where a store's folder indexes with work in them are named, so that a sweep reads those and
// no others: objects "work.<n>" in the store's own namespace, keyed by disk and index. A writer
// names its index here before it writes a work record there (an upload, a retired version) or
// marks an entry as moving or arriving; the sweep drops a name once its index holds no more of
// that work and the name is older than any writer's way from naming it to writing the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "RadosIo.h"

namespace storagesvc::rados {

class WorkIndex {
public:
    // In namespace ns of cluster's pool; a name this process wrote is written again only once
    // `refresh` has passed.
    WorkIndex(const Cluster& cluster, std::string ns, std::chrono::seconds refresh);

    // Names index of io's disk as holding work records (marks false) or move marks (true),
    // before they are written: 0, or the error.
    int Note(Io& io, const std::string& index, bool marks);

    // One name as the sweep reads it.
    struct Named {
        Space space;
        std::string index;
        bool marks = false;
        std::int64_t since = 0;  // when it was last written, seconds since 1970
        std::string shard;
        std::string key;
        std::string value;
    };
    // Every name, shard by shard, until visit returns false: 0, or an error of the cluster.
    int ForEach(const std::function<bool(const Named&)>& visit);
    // Drops a name that has not been written again since it was read.
    void Drop(const Named& named);

    // Whether the pool was listed once for the indexes that stores of older daemons left work
    // in, which named none here; and the mark that it was.
    bool Listed();
    void MarkListed();

    static constexpr int kShards = 16;

private:
    const Cluster& cluster_;
    const std::string ns_;
    const std::chrono::seconds refresh_;
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> written_;
};

// The key of a name, and back: false for a key that is none.
std::string EncodeWorkName(const Space& space, const std::string& index, bool marks);
bool DecodeWorkName(const std::string& key, Space& space, std::string& index, bool& marks);

}  // namespace storagesvc::rados
