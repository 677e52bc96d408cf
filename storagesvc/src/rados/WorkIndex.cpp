/*
 * Keeps names as key/value pairs spread over a fixed set of shard objects, the value being the
 * wall-clock second of the write. Note writes a pair unless this process's in-memory table shows a
 * recent write of the same key. ForEach pages through the shards and hands each decoded pair to a
 * visitor, and Drop takes such a pair back to erase it.
 */
#include "WorkIndex.h"

#include <cerrno>
#include <ctime>

namespace storagesvc::rados {
namespace {

const char kListedMark[] = "work-listed";

// Only Note picks a shard by hash; ForEach walks them all and Drop uses the shard a name was read
// from, so no reader depends on how std::hash places a key.
std::string Shard(const std::string& key) {
    return "work." + std::to_string(std::hash<std::string>{}(key) % WorkIndex::kShards);
}

// "<length>:<bytes>"
void Put(std::string& to, const std::string& field) { to += std::to_string(field.size()) + ":" + field; }
bool Take(const std::string& from, std::size_t& at, std::string& field) {
    const std::size_t colon = from.find(':', at);
    // At most six digits, so length stays below 1000000 and can't overflow. From "3:abc" at 0,
    // colon is 1, field becomes "abc" and at moves to 5.
    if (colon == std::string::npos || colon == at || colon - at > 6) return false;
    std::size_t length = 0;
    for (std::size_t i = at; i < colon; ++i) {
        if (from[i] < '0' || from[i] > '9') return false;
        length = length * 10 + static_cast<std::size_t>(from[i] - '0');
    }
    if (length > from.size() - colon - 1) return false;
    field = from.substr(colon + 1, length);
    at = colon + 1 + length;
    return true;
}

}  // namespace

// The lengths keep fields apart even when they contain a colon: "a", "" and "dir" with marks give
// "1:a0:3:dirm".
std::string EncodeWorkName(const Space& space, const std::string& index, bool marks) {
    std::string key;
    Put(key, space.ns);
    Put(key, space.keys);
    Put(key, index);
    return key + (marks ? "m" : "w");
}

bool DecodeWorkName(const std::string& key, Space& space, std::string& index, bool& marks) {
    std::size_t at = 0;
    if (!Take(key, at, space.ns) || !Take(key, at, space.keys) || !Take(key, at, index)) return false;
    // Exactly one letter must remain after the three fields; the size test comes first, so key[at]
    // is a real character.
    if (at + 1 != key.size() || (key[at] != 'm' && key[at] != 'w')) return false;
    marks = key[at] == 'm';
    return !index.empty();
}

WorkIndex::WorkIndex(const Cluster& cluster, std::string ns, std::chrono::seconds refresh)
    : cluster_(cluster), ns_(std::move(ns)), refresh_(refresh) {}

int WorkIndex::Note(Io& io, const std::string& index, bool marks) {
    const std::string key = EncodeWorkName(Space{io.ns(), io.keys()}, index, marks);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = written_.find(key);
        if (found != written_.end() && now - found->second < refresh_) return 0;
    }
    Io own(cluster_, Space{ns_, ""});
    if (!own.ok()) return -EIO;
    WriteOp op;
    op.Set(key, std::to_string(static_cast<long long>(std::time(nullptr))));
    const int rc = own.Note(op.RunOwn(own, Shard(key)), "name work", Shard(key));
    if (rc < 0) return rc;
    // Remembered only after the write succeeded, so a failed one is tried again on the next call.
    std::lock_guard<std::mutex> lock(mutex_);
    // Bounds the table; forgetting it costs only repeated writes.
    if (written_.size() >= 100000) written_.clear();
    written_[key] = now;
    return 0;
}

int WorkIndex::ForEach(const std::function<bool(const Named&)>& visit) {
    Io own(cluster_, Space{ns_, ""});
    if (!own.ok()) return -EIO;
    for (int n = 0; n < kShards; ++n) {
        const std::string shard = "work." + std::to_string(n);
        std::string after;
        for (bool more = true; more;) {
            std::map<std::string, std::string> values;
            std::uint64_t version = 0;
            const int rc = own.GetRange(shard, after, "", 1000, values, more, version);
            // A shard object that doesn't exist holds no names, so the walk goes on to the next.
            if (rc == -ENOENT) break;
            if (rc < 0) return rc;
            for (const auto& [key, value] : values) {
                Named named;
                named.shard = shard;
                named.key = key;
                named.value = value;
                named.since = std::atoll(value.c_str());
                if (!DecodeWorkName(key, named.space, named.index, named.marks)) continue;
                if (!visit(named)) return 0;
            }
            if (values.empty()) break;
            // Taken from the raw page, so keys that failed to decode are also passed over.
            after = values.rbegin()->first;
        }
    }
    return 0;
}

void WorkIndex::Drop(const Named& named) {
    Io own(cluster_, Space{ns_, ""});
    if (!own.ok()) return;
    WriteOp op;
    op.Holds(named.key, named.value).Erase(named.key);
    const int rc = op.RunOwn(own, named.shard);
    // A failed guard means the value changed since it was read, so the name stays and nothing is
    // reported.
    if (!GuardFailed(rc)) own.Note(rc, "drop work name", named.shard);
}

bool WorkIndex::Listed() {
    Io own(cluster_, Space{ns_, ""});
    std::uint64_t size = 0;
    time_t modified = 0;
    // Any failure of the stat, not just a missing object, counts as not listed.
    return own.ok() && rados_stat(own.get(), own.Name(kListedMark).c_str(), &size, &modified) == 0;
}

void WorkIndex::MarkListed() {
    Io own(cluster_, Space{ns_, ""});
    if (!own.ok()) return;
    WriteOp op;
    op.Create(false);
    own.Note(op.RunOwn(own, kListedMark), "mark pool listed", kListedMark);
}

}  // namespace storagesvc::rados
