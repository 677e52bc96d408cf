// The backend on a RADOS pool. Each disk is a namespace of its own ("<app>/<user>/<disk>"),
// each folder an object whose omap is its index, each file's bytes objects of a bounded size
// under a fresh id per version. Every change of an index is one compound write guarded by the
// entries it changes (the values they held when read), so two writers of one name (in one
// daemon or in several) never both win, and writers of other names don't get in their way. The layout and
// what a crash leaves are in storagesvc/README.md.
#include "storagesvc/RadosBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "RadosHealth.h"
#include "PoolSpace.h"
#include "RadosIo.h"
#include "RadosPipeline.h"
#include "Records.h"
#include "SweepLease.h"
#include "WorkIndex.h"

namespace storagesvc {
namespace {

using rados::Cluster;
using rados::EntryRecord;
using rados::GuardFailed;
using rados::Io;
using rados::WriteOp;

// How often a guarded write is tried again after others changed the index under it.
constexpr int kAttempts = 200;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}


std::string PathOf(const Names& names, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
    return path.empty() ? "/" : path;
}
std::string FolderPath(const Names& names) { return PathOf(names, names.size()); }
std::string ParentPath(const Names& names) { return PathOf(names, names.size() - 1); }

// Splits "/a/b/c" into "/a/b" and "c".
void SplitLast(const std::string& path, std::string& parent, std::string& name) {
    const std::size_t slash = path.rfind('/');
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

StoreResult Failure(int rc) {
    if (rc == -ENOENT) return StoreResult::notFound;
    if (rc == -ENAMETOOLONG) return StoreResult::unnamable;
    return StoreResult::failed;
}

// A short wait after a lost race, so that writers of one folder spread out.
void Backoff(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const auto most = static_cast<unsigned long>(std::min(1 << std::min(attempt, 8), 200));
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(100 * (random() % most + 1))));
}

std::string FreshId() {
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        std::hash<std::thread::id>{}(std::this_thread::get_id()));
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 2; ++i) {
        std::uint64_t bits = random();
        for (int j = 0; j < 16; ++j, bits >>= 4) id += kHex[bits & 15];
    }
    return id;
}

// Tells of an entry whose record can't be read; the error for it.
int Damaged(Io& io, const std::string& index, const std::string& name) {
    return io.Note(-EIO, "damaged entry", index + " " + name);
}

// One entry as its folder's index has it now.
struct Looked {
    int rc = 0;  // of the read: 0, -ENOENT (no such folder), or an error
    bool exists = false;
    EntryRecord record;
    std::string value;  // the record as stored: what a write guarded on the entry compares
    std::uint64_t version = 0;
};

Looked LookUp(Io& io, const std::string& folderPath, const std::string& name) {
    Looked looked;
    std::map<std::string, std::string> values;
    looked.rc = io.GetValues(rados::IndexObject(folderPath), {name}, values, looked.version);
    const auto found = values.find(name);
    if (looked.rc == 0 && found != values.end()) {
        looked.exists = rados::Decode(found->second, looked.record);
        looked.value = found->second;
        // A damaged entry is a failure of the storage, never a missing file.
        if (!looked.exists) looked.rc = Damaged(io, rados::IndexObject(folderPath), name);
    }
    return looked;
}

class RadosBackend;

// Whether an index's key and value are work for the sweep: a work record, or an entry that a
// move marked.
bool IsWork(const std::string& key, const std::string& value) {
    if (key.compare(0, 1, rados::kWorkPrefix) == 0) return true;
    EntryRecord record;
    return rados::Decode(value, record) && (!record.movingTo.empty() || !record.arrivingFrom.empty());
}

// Files of this process being read: their objects outlive a replace or removal until the last
// reader lets go.
class Readers {
public:
    void Enter(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_[id];
    }
    // True when the objects may go now; otherwise they go when the last reader leaves.
    bool DisposeNow(const std::string& id, const std::string& ns, const std::string& index,
                    std::uint64_t stripes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_.count(id) == 0) return true;
        doomed_[id] = Doomed{ns, index, stripes};
        return false;
    }
    struct Doomed {
        std::string ns;
        std::string index;
        std::uint64_t stripes = 0;
    };
    // True, with what to remove, when the last reader of a doomed file left.
    bool Leave(const std::string& id, Doomed& doomed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--count_[id] > 0) return false;
        count_.erase(id);
        const auto found = doomed_.find(id);
        if (found == doomed_.end()) return false;
        doomed = found->second;
        doomed_.erase(found);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> count_;
    std::map<std::string, Doomed> doomed_;
};

// Removes a retired version's objects, then the record that they were due to go.
void RemoveRetired(Io& io, const std::string& index, const std::string& id,
                   std::uint64_t stripes) {
    if (io.RemoveStripes(id, stripes) != 0) return;  // the sweep tries again
    WriteOp op;
    op.AssertExists().Erase(rados::kRetiredKey + id);
    io.Note(op.Run(io, index), "drop retired record", index);
}

// Where retired versions wait out their grace (RadosSettings::retireGrace): the queue object
// in the store's own namespace.
struct RetiredQueue {
    const Cluster* cluster = nullptr;
    std::string ns;                 // the namespace prefix
    std::int64_t graceSeconds = 0;  // 0: no queue, a retired version goes at once

    // Queues the version retired at `retiredAt` in index (of io's disk); 0, or the error. One
    // that is lost (a crash before this) is found by the sweep in its index all the same.
    int Put(Io& io, const std::string& index, const std::string& id, std::uint64_t stripes,
            std::int64_t retiredAt) const {
        Io queue(*cluster, rados::Space{ns, ""});
        if (!queue.ok()) return -EIO;
        WriteOp op;
        op.Set(rados::QueueKey(retiredAt + graceSeconds, id),
               rados::EncodeQueued(rados::Queued{stripes, io.ns(), io.keys(), index}));
        return queue.Note(op.Run(queue, rados::kRetiredQueue), "queue retired version", rados::kRetiredQueue);
    }
};

// Whether a failed write may still be carried out: the cluster did not answer, or failed in a
// way that does not say the write was refused. Nothing it would make unreferenced may go then.
bool OutcomeUnknown(int rc) { return rados::IsClusterError(rc); }

// Ends an upload whose record still holds value: the record becomes a retired one in one
// write, so that the upload's commit (guarded on its record) can no longer land, and its
// objects may go. 0 when done; a failed guard when the record is no longer that upload's.
int RetireUpload(Io& io, const std::string& index, const std::string& id, const std::string& value,
                 std::uint64_t stripes) {
    WriteOp op;
    op.Holds(rados::kUploadKey + id, value)
        .Erase(rados::kUploadKey + id)
        .Set(rados::kRetiredKey + id, rados::EncodeWork(Now(), stripes));
    return io.Note(op.Run(io, index), "end upload", index);
}

// Changes the index's version, so that no write guarded by an earlier version (one sent
// before and perhaps still to be carried out) can land after this returns 0.
int Fence(Io& io, const std::string& index) {
    static const std::string kFenceKey = std::string(rados::kWorkPrefix) + "f";
    WriteOp op;
    op.AssertExists().Set(kFenceKey, "").Erase(kFenceKey);
    return io.Note(op.Run(io, index), "fence", index);
}

// After a write of the entry `name` with the file `id` timed out: 1 when it landed, 0 when it
// did not and never will (fenced), -1 when that is still unknown.
int Landed(Io& io, const std::string& folder, const std::string& name, const std::string& id) {
    const int fenced = Fence(io, rados::IndexObject(folder));
    if (fenced == -ENOENT) return 0;  // the folder is gone, and nothing lands in it
    if (fenced < 0) return -1;
    const Looked there = LookUp(io, folder, name);
    if (there.rc < 0) return -1;
    return there.exists && !there.record.folder && there.record.id == id ? 1 : 0;
}

// An entry a move made whose source entry may still be there (its mover died before removing
// it): the move landed, so its only end is the source's removal, done here first, whatever the
// mark's age; then the mark goes. Until then nothing may retire the entry's objects, which the
// source still names. True when the mark is gone (or the entry changed): look again.
bool SettleArrival(Io& io, const std::string& folder, const std::string& name, const Looked& now) {
    std::string sourceFolder;
    std::string sourceName;
    SplitLast(now.record.arrivingFrom, sourceFolder, sourceName);
    const std::string here = (folder == "/" ? std::string() : folder) + "/" + name;
    const Looked source = LookUp(io, sourceFolder, sourceName);
    if (source.rc < 0 && source.rc != -ENOENT) return false;
    if (source.rc == 0 && source.exists && !source.record.folder &&
        source.record.id == now.record.id && source.record.movingTo == here) {
        WriteOp drop;
        drop.Holds(sourceName, rados::Encode(source.record)).Erase(sourceName);
        const int rc = drop.Run(io, rados::IndexObject(sourceFolder));
        if (GuardFailed(rc)) return true;
        if (rc < 0) return io.Note(rc, "finish move", rados::IndexObject(sourceFolder)) == 0;
    }
    EntryRecord settled = now.record;
    settled.arrivingSince = 0;
    settled.arrivingFrom.clear();
    WriteOp op;
    op.Holds(name, rados::Encode(now.record)).Set(name, rados::Encode(settled));
    const int rc = op.Run(io, rados::IndexObject(folder));
    if (rc < 0 && !GuardFailed(rc)) io.Note(rc, "settle moved entry", rados::IndexObject(folder));
    return rc == 0 || GuardFailed(rc);
}

class RadosReader final : public FileReader {
public:
    RadosReader(const Cluster& cluster, Readers& readers, rados::Space space, EntryRecord record)
        : io_(cluster, std::move(space)), readers_(readers), record_(std::move(record)) {
        readers_.Enter(record_.id);
    }
    ~RadosReader() override {
        Readers::Doomed doomed;
        if (readers_.Leave(record_.id, doomed)) RemoveRetired(io_, doomed.index, record_.id, doomed.stripes);
    }
    std::uint64_t size() const override { return record_.size; }
    std::string lastUpdate() const override { return rados::FormatUtc(record_.time); }
    // Reads the first block before anything is answered: -ENOENT when the version is gone
    // already (replaced since it was looked up), so the caller can look again.
    int Prime() {
        if (record_.size == 0) return 0;
        return Fill();
    }
    std::int64_t read(unsigned char* buffer, std::size_t length) override {
        if (offset_ >= record_.size || length == 0) return 0;
        if (at_ == block_.size()) {
            if (Fill() < 0) return -1;
        }
        const std::size_t n = std::min(length, block_.size() - at_);
        std::copy(block_.begin() + static_cast<std::ptrdiff_t>(at_),
                  block_.begin() + static_cast<std::ptrdiff_t>(at_ + n), buffer);
        at_ += n;
        offset_ += n;
        return static_cast<std::int64_t>(n);
    }

private:
    // The next block of the file, up to a stripe's end, with the few after it on their way:
    // 0, or the error.
    int Fill() {
        while (queuedTo_ < record_.size) {
            const std::uint64_t stripe = queuedTo_ / record_.stripeBytes;
            const std::uint64_t within = queuedTo_ % record_.stripeBytes;
            const std::uint64_t want = std::min<std::uint64_t>(
                {kBlockBytes, record_.stripeBytes - within, record_.size - queuedTo_});
            if (!reads_.Queue({rados::StripeObject(record_.id, stripe), within, static_cast<std::size_t>(want)})) {
                break;
            }
            queuedTo_ += want;
        }
        const int rc = reads_.Take(block_);
        if (rc < 0) return rc;
        at_ = 0;
        return 0;
    }

    static constexpr std::uint64_t kBlockBytes = 4 * 1024 * 1024;
    Io io_;
    rados::ReadPipeline reads_{io_};
    Readers& readers_;
    const EntryRecord record_;
    std::uint64_t queuedTo_ = 0;  // where the next block to queue begins
    std::vector<unsigned char> block_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;
};

// A new version: its record in the index first (with the last moment it may be committed, so
// that no sweep of any daemon takes it before), then its stripes, then the commit, guarded on
// that record: a commit lands only while everything the upload wrote is there.
class RadosWriter final : public FileWriter {
public:
    RadosWriter(const Cluster& cluster, Readers& readers, const RetiredQueue& queue, rados::WorkIndex& work,
                const RadosSettings& settings, rados::Space space, Names names, Deadline deadline)
        : io_(cluster, std::move(space)),
          readers_(readers),
          queue_(queue),
          work_(work),
          stripeBytes_(settings.stripeBytes),
          names_(std::move(names)),
          folder_(ParentPath(names_)),
          index_(rados::IndexObject(folder_)),
          id_(FreshId()),
          deadline_(deadline),
          // A commit begun before the deadline ends within its look-up and its write.
          commitSeconds_(2 * std::max<std::int64_t>(settings.timeout.count(), 1)) {}
    ~RadosWriter() override {
        WaitAll();
        if (committed_ || !announced_ || !owned_) return;
        if (ended_) {
            io_.RemoveStripes(id_, stripes_ + 1);
            return;
        }
        // Dropped: the record ends first, so that no commit of it can land any more; then its
        // objects go. When that can't be known, the sweep ends it after its deadline.
        if (!retired_) {
            const int rc = RetireUpload(io_, index_, id_, uploadValue_, stripes_ + 1);
            if (rc == -ENOENT) {
                io_.RemoveStripes(id_, stripes_ + 1);  // its folder went, and the record with it
                return;
            }
            if (rc != 0) return;
        }
        RemoveRetired(io_, index_, id_, stripes_ + 1);
    }

    // Records the upload in its folder's index, so that a sweep finds its objects should this
    // process die before the commit.
    StoreResult Announce() {
        if (!io_.ok()) return StoreResult::failed;
        const std::int64_t until =
            deadline_ == kNoDeadline
                ? 0
                : std::chrono::duration_cast<std::chrono::seconds>(deadline_.time_since_epoch()).count() +
                      1 + commitSeconds_;
        uploadValue_ = rados::EncodeUpload(Now(), until);
        // Named for the sweep before there is anything to sweep; the commit turns the upload's
        // record into a retired one, so the index holds work until the sweep is done with it.
        const int named = work_.Note(io_, index_, false);
        if (named < 0) return Failure(named);
        WriteOp op;
        op.AssertExists().Set(rados::kUploadKey + id_, uploadValue_);
        const int rc = io_.Note(op.Run(io_, index_), "record upload", index_);
        if (rc < 0) return Failure(rc);
        announced_ = true;
        return StoreResult::ok;
    }

    bool write(const unsigned char* bytes, std::size_t length) override {
        while (length > 0) {
            std::vector<unsigned char>& buffer = pipeline_.current();
            if (buffer.capacity() < stripeBytes_) buffer.reserve(stripeBytes_);
            const std::size_t n = std::min(length, stripeBytes_ - buffer.size());
            buffer.insert(buffer.end(), bytes, bytes + n);
            bytes += n;
            length -= n;
            size_ += n;
            if (buffer.size() == stripeBytes_ && !Send()) return false;
        }
        return true;
    }

    bool finish() override {
        if (!pipeline_.current().empty() && !Send()) return false;
        return WaitAll();
    }

    StoreResult commit(bool replace, std::string& lastUpdate) override {
        const std::string& name = names_.back();
        const std::string uploadKey = rados::kUploadKey + id_;
        EntryRecord fresh;
        fresh.id = id_;
        fresh.size = size_;
        fresh.stripeBytes = stripeBytes_;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // Its request was answered as too slow already, or is about to be; and the
            // sweeps of other daemons go by the deadline.
            if (std::chrono::system_clock::now() > deadline_) {
                io_.Note(-ETIMEDOUT, "commit after the upload's deadline", index_ + " " + name);
                return StoreResult::failed;
            }
            Looked now;
            std::map<std::string, std::string> values;
            now.rc = io_.GetValues(index_, {name, uploadKey}, values, now.version);
            if (now.rc < 0) return now.rc == -ENOENT ? StoreResult::failed : Failure(now.rc);
            const auto upload = values.find(uploadKey);
            if (upload == values.end() || upload->second != uploadValue_) {
                // Ended by a sweep or a folder's removal: no entry names it, and none can.
                // Stripes written since go here.
                ended_ = true;
                return Failure(io_.Note(-ESTALE, "commit of an upload that was ended", index_ + " " + name));
            }
            const auto entry = values.find(name);
            if (entry != values.end()) {
                if (!rados::Decode(entry->second, now.record)) return Failure(Damaged(io_, index_, name));
                now.exists = true;
                now.value = entry->second;
            }
            if (now.exists && now.record.folder) return StoreResult::wrongKind;
            if (now.exists && !replace) return StoreResult::exists;
            if (now.exists && !now.record.movingTo.empty()) {
                // Another daemon is moving the file, or died doing it: not replaced under it.
                io_.Note(-EBUSY, "replace a file being moved", index_ + " " + name);
                return StoreResult::failed;
            }
            if (now.exists && !now.record.arrivingFrom.empty()) {
                if (SettleArrival(io_, folder_, name, now)) continue;
                return StoreResult::failed;
            }
            fresh.time = modified_ ? *modified_ : Now();
            WriteOp op;
            // Guarded on this entry alone (absent: it holds no value), so that commits of
            // other names in the folder don't make this one try again.
            op.AssertExists()
                .Holds(name, now.value)
                .Holds(uploadKey, uploadValue_)
                .Set(name, rados::Encode(fresh))
                .Erase(uploadKey);
            if (now.exists) {
                op.Set(rados::kRetiredKey + now.record.id,
                       rados::EncodeWork(fresh.time, now.record.stripes()));
            }
            const int rc = op.Run(io_, index_);
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            if (rc < 0 && OutcomeUnknown(rc)) {
                io_.Note(rc, "commit", index_);
                return Settle(now, lastUpdate);
            }
            if (rc < 0) return Failure(io_.Note(rc, "commit", index_));
            committed_ = true;
            lastUpdate = rados::FormatUtc(fresh.time);
            DisposeReplaced(now, fresh.time);
            return StoreResult::ok;
        }
        io_.Note(-EBUSY, "commit: the index kept changing", index_);
        return StoreResult::failed;
    }

private:
    // The commit's write timed out: it may have landed, or land later. Ending the upload's
    // record settles it: done first, the commit can never land; failing its guard, the commit
    // landed (or a sweep ended the upload). While it stays unknown nothing of it is removed
    // here; the sweep ends it once its deadline has passed.
    StoreResult Settle(const Looked& was, std::string& lastUpdate) {
        const int rc = RetireUpload(io_, index_, id_, uploadValue_, stripes_ + 1);
        if (rc == 0) {
            retired_ = true;
            return StoreResult::failed;
        }
        if (rc == -ENOENT) return StoreResult::failed;  // the folder went, and nothing lands
        owned_ = false;
        if (!GuardFailed(rc)) return StoreResult::failed;
        const Looked landed = LookUp(io_, folder_, names_.back());
        if (landed.rc < 0 || !landed.exists || landed.record.folder || landed.record.id != id_) {
            return StoreResult::failed;
        }
        committed_ = true;
        lastUpdate = rados::FormatUtc(landed.record.time);
        DisposeReplaced(was, landed.record.time);
        return StoreResult::ok;
    }

    // The version a commit replaced waits out its grace in the queue, so that readers of it
    // in other daemons finish; with none, it goes now, or when this process's last reader of
    // it leaves.
    void DisposeReplaced(const Looked& was, std::int64_t retiredAt) {
        if (was.exists) replaced_ = was.record.size;
        if (!was.exists) return;
        if (queue_.graceSeconds > 0) {
            queue_.Put(io_, index_, was.record.id, was.record.stripes(), retiredAt);
        } else if (readers_.DisposeNow(was.record.id, io_.ns(), index_, was.record.stripes())) {
            RemoveRetired(io_, index_, was.record.id, was.record.stripes());
        }
    }

    // Sends the current buffer as the next stripe, a few at most in flight.
    bool Send() { return pipeline_.Send(rados::StripeObject(id_, stripes_++)); }
    bool WaitAll() { return pipeline_.WaitAll(); }

    Io io_;
    Readers& readers_;
    const RetiredQueue& queue_;
    rados::WorkIndex& work_;
    const std::size_t stripeBytes_;
    const Names names_;
    const std::string folder_;
    const std::string index_;
    const std::string id_;
    const Deadline deadline_;
    const std::int64_t commitSeconds_;
    std::string uploadValue_;  // its record's value in the index
    rados::WritePipeline pipeline_{io_};
    std::uint64_t stripes_ = 0;
    std::uint64_t size_ = 0;
    bool announced_ = false;
    bool committed_ = false;
    bool owned_ = true;     // false: whoever ended its record removes its objects, or none may go
    bool retired_ = false;  // its record was ended, and its objects may go
    bool ended_ = false;    // its record was ended by another, which removes what it knew of
};

class RadosBackend final : public Backend {
public:
    explicit RadosBackend(RadosSettings settings) : settings_(std::move(settings)) {
        cluster_.pool = settings_.pool;
        cluster_.indexWriteSeam = settings_.indexWriteSeam;
        cluster_.log = settings_.log ? settings_.log
                                     : [](const std::string& line) { std::cerr << line << std::endl; };
        queue_.cluster = &cluster_;
        queue_.ns = settings_.namespacePrefix;
        queue_.graceSeconds = std::max<std::int64_t>(settings_.retireGrace.count(), 0);
    }

    bool Connect(std::string& error) {
        int rc = rados_create2(&cluster_.handle, "ceph", settings_.user.c_str(), 0);
        if (rc < 0) {
            cluster_.handle = nullptr;
            error = "can't make a cluster handle for " + settings_.user + ": " + rados::DescribeError(rc);
            return false;
        }
        rc = rados_conf_read_file(cluster_.handle, settings_.confFile.c_str());
        if (rc < 0) {
            error = "can't read " + settings_.confFile + ": " + rados::DescribeError(rc);
            return false;
        }
        if (!settings_.keyring.empty()) {
            rados_conf_set(cluster_.handle, "keyring", settings_.keyring.c_str());
        }
        const std::string refused = rados::TuneClient(cluster_.handle, settings_.timeout);
        if (!refused.empty()) cluster_.log("rados: the client refuses the setting " + refused);
        rc = rados_connect(cluster_.handle);
        if (rc < 0) {
            error = "can't reach the cluster of " + settings_.confFile + " as " + settings_.user +
                    ": " + rados::DescribeError(rc);
            return false;
        }
        if (rados_pool_lookup(cluster_.handle, settings_.pool.c_str()) < 0) {
            error = "the cluster of " + settings_.confFile + " has no pool " + settings_.pool;
            return false;
        }
        health_ = std::make_unique<rados::RadosHealth>(cluster_.handle, settings_.pool,
                                                       settings_.namespacePrefix, cluster_.outcomes);
        space_ = std::make_unique<rados::PoolSpace>(cluster_.handle, settings_.pool);
        return true;
    }

    StoreResult OpenDisk(const DiskRef& disk) override {
        const rados::Space space = SpaceOf(disk);
        if (space.ns.size() > kMostNamespaceBytes) return StoreResult::unnamable;
        const std::string known = space.ns + "\n" + space.keys;
        {
            std::lock_guard<std::mutex> lock(disksMutex_);
            if (disks_.count(known) != 0) return StoreResult::ok;
        }
        Io io(cluster_, space);
        if (!io.ok()) return StoreResult::failed;
        // The disk's own folder, made on first use (or another request made it just now); it
        // is never removed, so a disk seen once needs no look again.
        const std::string index = rados::IndexObject("/");
        std::uint64_t size = 0;
        time_t modified = 0;
        int rc = rados_stat(io.get(), io.Name(index).c_str(), &size, &modified);
        if (rc == -ENOENT) {
            WriteOp op;
            op.Create(false);
            rc = op.Run(io, index);
        }
        if (rc < 0) return Failure(io.Note(rc, "make disk", index));
        std::lock_guard<std::mutex> lock(disksMutex_);
        if (disks_.size() >= kDisksRemembered) disks_.clear();
        disks_.insert(known);
        return StoreResult::ok;
    }

    EntryKind Probe(const DiskRef& disk, const Names& path) override {
        if (path.empty()) return EntryKind::folder;
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return EntryKind::error;
        const Looked looked = LookUp(io, ParentPath(path), path.back());
        if (looked.rc == -ENOENT) return EntryKind::missing;
        if (looked.rc == -ENAMETOOLONG) return EntryKind::unnamable;
        if (looked.rc < 0) return EntryKind::error;
        if (!looked.exists) return EntryKind::missing;
        return looked.record.folder ? EntryKind::folder : EntryKind::file;
    }

    StoreResult List(const DiskRef& disk, const Names& folder, std::vector<EntryInfo>& entries,
                     bool& skipped) override {
        entries.clear();
        skipped = false;
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return StoreResult::failed;
        const std::string index = rados::IndexObject(FolderPath(folder));
        std::string after = rados::kBeforeNames;
        for (;;) {
            std::map<std::string, std::string> values;
            bool more = false;
            std::uint64_t version = 0;
            const int rc = io.GetRange(index, after, "", 1000, values, more, version);
            if (rc < 0) return Failure(rc);
            for (const auto& [name, value] : values) {
                EntryRecord record;
                if (!rados::Decode(value, record)) {
                    Damaged(io, index, name);
                    skipped = true;
                    continue;
                }
                entries.push_back(EntryInfo{name, record.folder ? EntryKind::folder : EntryKind::file,
                                            rados::FormatUtc(record.time), record.size});
            }
            if (!more || values.empty()) return StoreResult::ok;
            after = values.rbegin()->first;
        }
    }

    StoreResult OpenRead(const DiskRef& disk, const Names& file,
                         std::unique_ptr<FileReader>& reader) override {
        const rados::Space space = SpaceOf(disk);
        Io io(cluster_, space);
        if (!io.ok()) return StoreResult::failed;
        // A version replaced by another daemon between the look-up and the first read is gone
        // at once: the entry is looked up again.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const Looked looked = LookUp(io, ParentPath(file), file.back());
            if (looked.rc < 0) return Failure(looked.rc);
            if (!looked.exists) return StoreResult::notFound;
            if (looked.record.folder) return StoreResult::wrongKind;
            auto opened = std::make_unique<RadosReader>(cluster_, readers_, space, looked.record);
            const int rc = opened->Prime();
            if (rc == -ENOENT) continue;
            if (rc < 0) return StoreResult::failed;
            reader = std::move(opened);
            return StoreResult::ok;
        }
        return StoreResult::failed;
    }

    StoreResult CreateWriter(const DiskRef& disk, const Names& file, Deadline deadline,
                             std::unique_ptr<FileWriter>& writer) override {
        auto made = std::make_unique<RadosWriter>(cluster_, readers_, queue_, work_, settings_, SpaceOf(disk),
                                                  file, deadline);
        const StoreResult announced = made->Announce();
        if (announced != StoreResult::ok) return announced;
        writer = std::move(made);
        return StoreResult::ok;
    }

    StoreResult RemoveFile(const DiskRef& disk, const Names& file, std::uint64_t* removedSize) override {
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return StoreResult::failed;
        const std::string folder = ParentPath(file);
        const std::string index = rados::IndexObject(folder);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const Looked now = LookUp(io, folder, file.back());
            if (now.rc < 0) return Failure(now.rc);
            if (!now.exists) return StoreResult::notFound;
            if (now.record.folder) return StoreResult::wrongKind;
            if (!now.record.movingTo.empty()) {
                if (ResolveMove(io, folder, file.back(), now)) continue;
                return StoreResult::failed;
            }
            if (!now.record.arrivingFrom.empty()) {
                if (SettleArrival(io, folder, file.back(), now)) continue;
                return StoreResult::failed;
            }
            const std::int64_t retiredAt = Now();
            const int named = work_.Note(io, index, false);
            if (named < 0) return Failure(named);
            WriteOp op;
            op.Holds(file.back(), now.value)
                .Erase(file.back())
                .Set(rados::kRetiredKey + now.record.id,
                     rados::EncodeWork(retiredAt, now.record.stripes()));
            const int rc = op.Run(io, index);
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            if (rc < 0) return Failure(io.Note(rc, "remove entry", index));
            if (removedSize != nullptr) *removedSize = now.record.size;
            // In a full pool room comes first: the objects go now, and a fetch of them still
            // running through another daemon ends as a failed answer.
            std::string full;
            if (queue_.graceSeconds > 0 && space_->Check(full) != Room::full) {
                queue_.Put(io, index, now.record.id, now.record.stripes(), retiredAt);
            } else if (readers_.DisposeNow(now.record.id, io.ns(), index, now.record.stripes())) {
                RemoveRetired(io, index, now.record.id, now.record.stripes());
            }
            return StoreResult::ok;
        }
        return StoreResult::failed;
    }

    StoreResult Rename(const DiskRef& disk, const Names& from, const Names& to,
                       std::string& lastUpdate) override {
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return StoreResult::failed;
        const std::string source = ParentPath(from);
        const std::string target = ParentPath(to);
        return source == target ? RenameWithin(io, source, from.back(), to.back(), lastUpdate)
                                : MoveAcross(io, from, to, lastUpdate);
    }

    StoreResult MakeFolder(const DiskRef& disk, const Names& folder) override {
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return StoreResult::failed;
        const std::string path = FolderPath(folder);
        const std::string parent = ParentPath(folder);
        // Its index first, then its entry: an index without an entry (a crash between the two)
        // is empty and taken over by the next folder of that name.
        WriteOp create;
        create.Create(true);
        int rc = create.Run(io, rados::IndexObject(path));
        const bool made = rc == 0;
        if (rc < 0 && rc != -EEXIST) return Failure(io.Note(rc, "make folder", rados::IndexObject(path)));
        EntryRecord record;
        record.folder = true;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const Looked now = LookUp(io, parent, folder.back());
            if (now.rc < 0 || now.exists) {
                if (made && (now.rc < 0 || !now.record.folder)) {
                    WriteOp undo;
                    undo.RemoveObject();
                    undo.Run(io, rados::IndexObject(path));
                }
                return now.rc < 0 ? Failure(now.rc) : StoreResult::exists;
            }
            record.time = Now();
            WriteOp op;
            op.AssertExists().Holds(folder.back(), "").Set(folder.back(), rados::Encode(record));
            rc = op.Run(io, rados::IndexObject(parent));
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            return rc < 0 ? Failure(io.Note(rc, "add folder entry", rados::IndexObject(parent)))
                          : StoreResult::ok;
        }
        return StoreResult::failed;
    }

    StoreResult RemoveFolder(const DiskRef& disk, const Names& folder) override {
        Io io(cluster_, SpaceOf(disk));
        if (!io.ok()) return StoreResult::failed;
        const std::string index = rados::IndexObject(FolderPath(folder));
        // Its index goes first, guarded by the version in which it held no entry; then its
        // entry. An entry whose index is gone (a crash between the two) is finished here.
        for (int attempt = 0;; ++attempt) {
            if (attempt == kAttempts) return StoreResult::failed;
            std::map<std::string, std::string> values;
            bool more = false;
            std::uint64_t version = 0;
            int rc = io.GetRange(index, "", "", 1000, values, more, version);
            if (rc == -ENOENT) break;
            if (rc < 0) return Failure(rc);
            for (const auto& [key, value] : values) {
                if (key.compare(0, 1, rados::kWorkPrefix) != 0) return StoreResult::notEmpty;
            }
            if (more) return StoreResult::notEmpty;
            WriteOp op;
            op.AssertVersion(version).RemoveObject();
            rc = op.Run(io, index);
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            if (rc < 0 && rc != -ENOENT) return Failure(io.Note(rc, "remove folder", index));
            // What uploads into it left goes with it, once no commit into it can land; one
            // still running then fails. Retired versions wait out their grace in the queue.
            for (const auto& [key, value] : values) {
                std::int64_t time = 0;
                std::uint64_t stripes = 0;
                if (rc != 0 || key.size() <= 3 || !rados::DecodeWork(value, time, stripes)) continue;
                if (queue_.graceSeconds > 0 && key.compare(0, 3, rados::kRetiredKey) == 0 &&
                    queue_.Put(io, index, key.substr(3), stripes, time) == 0) {
                    continue;
                }
                io.RemoveStripes(key.substr(3), stripes);
            }
            break;
        }
        const std::string parent = ParentPath(folder);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const Looked now = LookUp(io, parent, folder.back());
            if (now.rc < 0) return Failure(now.rc);
            if (!now.exists || !now.record.folder) return StoreResult::ok;
            WriteOp op;
            op.Holds(folder.back(), now.value).Erase(folder.back());
            const int rc = op.Run(io, rados::IndexObject(parent));
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            return rc < 0 ? Failure(io.Note(rc, "drop folder entry", rados::IndexObject(parent)))
                          : StoreResult::ok;
        }
        return StoreResult::failed;
    }

    std::size_t RemoveStaleUploads(std::chrono::seconds olderThan) override;

    Room SpaceLeft(std::string& why) override { return space_->Check(why); }

    bool Reachable() override {
        std::string why;
        if (!health_) return false;
        const bool healthy = health_->Healthy(why);
        if (healthy != wasHealthy_.exchange(healthy)) {
            cluster_.log(healthy ? std::string("rados: healthy again") : "rados: unhealthy: " + why);
        }
        return healthy;
    }

    bool ReadersHoldWriters() const override { return false; }

private:
    // The application's namespace (at most 256 bytes, as the cluster takes them), and within
    // it the user's and disk's key prefix: ids hold no "/", so each disk's place is its own.
    rados::Space SpaceOf(const DiskRef& disk) const {
        return rados::Space{settings_.namespacePrefix + disk.app, disk.user + "/" + disk.disk + "/"};
    }

    StoreResult RenameWithin(Io& io, const std::string& folder, const std::string& from,
                             const std::string& to, std::string& lastUpdate) {
        const std::string index = rados::IndexObject(folder);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::map<std::string, std::string> values;
            std::uint64_t version = 0;
            const int rc = io.GetValues(index, {from, to}, values, version);
            if (rc < 0) return Failure(rc);
            EntryRecord record;
            if (values.count(from) == 0) return StoreResult::notFound;
            if (!rados::Decode(values[from], record)) return Failure(Damaged(io, index, from));
            if (record.folder) return StoreResult::wrongKind;
            if (values.count(to) != 0) return StoreResult::exists;
            if (!record.movingTo.empty()) {
                Looked now;
                now.exists = true;
                now.record = record;
                now.version = version;
                if (ResolveMove(io, folder, from, now)) continue;
                return StoreResult::failed;
            }
            if (!record.arrivingFrom.empty()) {
                Looked now;
                now.exists = true;
                now.record = record;
                if (SettleArrival(io, folder, from, now)) continue;
                return StoreResult::failed;
            }
            // One write: the old name goes and the new one comes, or neither.
            WriteOp op;
            op.Holds(from, values[from]).Holds(to, "").Erase(from).Set(to, rados::Encode(record));
            const int done = op.Run(io, index);
            if (GuardFailed(done)) {
                Backoff(attempt);
                continue;
            }
            if (done < 0) return Failure(io.Note(done, "rename", index));
            lastUpdate = rados::FormatUtc(record.time);
            return StoreResult::ok;
        }
        return StoreResult::failed;
    }

    // Across folders, in three guarded writes: the source entry is marked as moving to the
    // target, the target entry is made, the source entry goes. A crash leaves a marked source
    // that ResolveMove finishes (the target holds the file) or undoes (it does not).
    StoreResult MoveAcross(Io& io, const Names& from, const Names& to, std::string& lastUpdate) {
        const std::string source = ParentPath(from);
        const std::string target = ParentPath(to);
        const std::string targetPath = FolderPath(to);
        EntryRecord marked;
        std::string markedValue;
        for (int attempt = 0;; ++attempt) {
            if (attempt == kAttempts) return StoreResult::failed;
            Looked now = LookUp(io, source, from.back());
            if (now.rc < 0) return Failure(now.rc);
            if (!now.exists) return StoreResult::notFound;
            if (now.record.folder) return StoreResult::wrongKind;
            if (!now.record.movingTo.empty()) {
                if (ResolveMove(io, source, from.back(), now)) continue;
                return StoreResult::failed;
            }
            if (!now.record.arrivingFrom.empty()) {
                if (SettleArrival(io, source, from.back(), now)) continue;
                return StoreResult::failed;
            }
            marked = now.record;
            marked.movingSince = Now();
            marked.movingTo = targetPath;
            markedValue = rados::Encode(marked);
            const int named = work_.Note(io, rados::IndexObject(source), true);
            if (named < 0) return Failure(named);
            WriteOp op;
            op.Holds(from.back(), now.value).Set(from.back(), markedValue);
            const int rc = op.Run(io, rados::IndexObject(source));
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            if (rc < 0) return Failure(io.Note(rc, "mark move", rados::IndexObject(source)));
            break;
        }
        // The target names its source until the source is gone, so that nothing retires the
        // file's objects while the source still names them.
        EntryRecord landed = marked;
        landed.movingSince = 0;
        landed.movingTo.clear();
        landed.arrivingSince = Now();
        landed.arrivingFrom = FolderPath(from);
        EntryRecord unmarked = landed;
        unmarked.arrivingSince = 0;
        unmarked.arrivingFrom.clear();
        StoreResult result = StoreResult::failed;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const Looked there = LookUp(io, target, to.back());
            if (there.rc < 0 || there.exists) {
                result = there.rc < 0 ? Failure(there.rc) : StoreResult::exists;
                break;
            }
            const int named = work_.Note(io, rados::IndexObject(target), true);
            if (named < 0) {
                result = Failure(named);
                break;
            }
            // Guarded on the whole index, unlike the others: Landed fences a write of it that
            // timed out by changing the index's version.
            WriteOp op;
            op.AssertVersion(there.version).Set(to.back(), rados::Encode(landed));
            const int rc = op.Run(io, rados::IndexObject(target));
            if (GuardFailed(rc)) {
                Backoff(attempt);
                continue;
            }
            result = rc < 0 ? Failure(io.Note(rc, "add moved entry", rados::IndexObject(target)))
                            : StoreResult::ok;
            if (rc < 0 && OutcomeUnknown(rc)) {
                // The target entry may have landed, or land later: the mark stays until that
                // is known, so the source never loses its mark while the target may name it.
                const int known = Landed(io, target, to.back(), landed.id);
                if (known < 0) return StoreResult::failed;
                result = known == 1 ? StoreResult::ok : StoreResult::failed;
            }
            break;
        }
        // The source goes when the file landed, and loses its mark when it did not.
        WriteOp finish;
        finish.Holds(from.back(), markedValue);
        if (result == StoreResult::ok) {
            finish.Erase(from.back());
        } else {
            finish.Set(from.back(), rados::Encode(unmarked));
        }
        const int rc = finish.Run(io, rados::IndexObject(source));
        if (rc < 0) io.Note(rc, "finish move", rados::IndexObject(source));  // ResolveMove will
        if (result != StoreResult::ok) return result;
        lastUpdate = rados::FormatUtc(landed.time);
        // The source is gone (by this write, or whoever settled it first): the target's mark
        // goes. Left in place, the next change of the entry or the sweep settles it.
        if (rc == 0 || GuardFailed(rc)) {
            WriteOp settle;
            settle.Holds(to.back(), rados::Encode(landed)).Set(to.back(), rados::Encode(unmarked));
            const int settled = settle.Run(io, rados::IndexObject(target));
            if (settled < 0 && !GuardFailed(settled)) {
                io.Note(settled, "settle moved entry", rados::IndexObject(target));
            }
        }
        return result;
    }

    // A source entry marked as moving: finished when the target holds the same file, undone
    // when it does not. Only for a mark older than any move can take (one that is younger may
    // be another daemon's move under way): true when the mark is gone, false otherwise.
    bool ResolveMove(Io& io, const std::string& folder, const std::string& name, const Looked& now) {
        if (Now() - now.record.movingSince < MarkStaleSeconds()) {
            io.Note(-EBUSY, "file being moved", rados::IndexObject(folder) + " " + name);
            return false;
        }
        std::string targetFolder;
        std::string targetName;
        SplitLast(now.record.movingTo, targetFolder, targetName);
        // Fenced first: the move's own write of the target may still be on its way.
        const int known = Landed(io, targetFolder, targetName, now.record.id);
        if (known < 0) return false;
        const bool landed = known == 1;
        EntryRecord unmarked = now.record;
        unmarked.movingSince = 0;
        unmarked.movingTo.clear();
        WriteOp op;
        op.Holds(name, rados::Encode(now.record));
        if (landed) {
            op.Erase(name);
        } else {
            op.Set(name, rados::Encode(unmarked));
        }
        const int rc = op.Run(io, rados::IndexObject(folder));
        return rc == 0 || GuardFailed(rc);
    }

    // A move takes three writes of the index, each within the time-out: a mark older than
    // that was left by a move that died.
    std::int64_t MarkStaleSeconds() const {
        return std::max<std::int64_t>(4 * settings_.timeout.count(), 1);
    }

    // The sweep of one folder's index: work records made before `before`, and with entries
    // true, move marks made before `marksBefore`. Counts in `left` what stays to be done.
    std::size_t SweepIndex(Io& io, const std::string& index, std::int64_t before,
                           std::int64_t marksBefore, bool entries, std::size_t& left);
    // The sweep of the indexes named in the work index.
    std::size_t SweepNamed(rados::SweepLease& lease, std::int64_t before, std::int64_t marksBefore);

    // The queue's versions that are due: their objects go, then their records. How many.
    std::size_t DrainQueue(rados::SweepLease& lease);

    const RadosSettings settings_;
    Cluster cluster_;
    Readers readers_;
    RetiredQueue queue_;
    // A name written again after a minute; one is dropped only when no writer may rely on it.
    static constexpr std::chrono::seconds kWorkNameRefresh{60};
    rados::WorkIndex work_{cluster_, settings_.namespacePrefix, kWorkNameRefresh};
    std::unique_ptr<rados::RadosHealth> health_;  // before the cluster goes
    std::atomic<bool> wasHealthy_{true};
    std::unique_ptr<rados::PoolSpace> space_;
    static constexpr std::size_t kMostNamespaceBytes = 256;
    // The disks whose folder is known to exist.
    static constexpr std::size_t kDisksRemembered = 100000;
    std::mutex disksMutex_;
    std::set<std::string> disks_;
};

std::size_t RadosBackend::SweepIndex(Io& io, const std::string& index, std::int64_t before,
                                     std::int64_t marksBefore, bool entries, std::size_t& left) {
    std::size_t finished = 0;
    std::string after;
    // Each item of work found is either finished here or left.
    std::size_t found = 0;
    auto done = [&] {
        left += found - finished;
        return finished;
    };
    for (;;) {
        std::map<std::string, std::string> values;
        bool more = false;
        std::uint64_t version = 0;
        // Without entries, only the work records (which sort before every name) are read.
        const int read = io.GetRange(index, after, entries ? "" : rados::kWorkPrefix, 1000, values, more, version);
        if (read < 0) {
            left += read != -ENOENT;  // a folder removed holds no work
            return done();
        }
        for (const auto& [key, value] : values) found += IsWork(key, value);
        for (const auto& [key, value] : values) {
            if (key.compare(0, 3, rados::kUploadKey) == 0 && key.size() > 3) {
                // An upload is taken only once no daemon may commit it any more: after the
                // last moment its record names, or for a record without one, by its age.
                std::int64_t time = 0;
                std::uint64_t stripes = 0;
                std::int64_t until = 0;
                if (!rados::DecodeUpload(value, time, stripes, until) ||
                    (until != 0 ? Now() <= until + settings_.clockSkew.count() : time > before)) {
                    continue;
                }
                // Its record ends first, so that its commit can't land after its objects went.
                const std::string id = key.substr(3);
                if (RetireUpload(io, index, id, value, stripes) != 0) continue;
                RemoveRetired(io, index, id, stripes);
                ++finished;
                continue;
            }
            if (key.compare(0, 1, rados::kWorkPrefix) == 0) {
                std::int64_t time = 0;
                std::uint64_t stripes = 0;
                if (!rados::DecodeWork(value, time, stripes) || time > before || key.size() < 4) continue;
                const std::string id = key.substr(3);
                // A retired version whose queue entry was lost waits out its grace all the same.
                if (key.compare(0, 3, rados::kRetiredKey) == 0 && queue_.graceSeconds > 0 &&
                    Now() < time + queue_.graceSeconds + settings_.clockSkew.count()) {
                    continue;
                }
                // A retired version that a reader of this process still streams stays.
                if (key.compare(0, 3, rados::kRetiredKey) == 0 &&
                    !readers_.DisposeNow(id, io.ns(), index, stripes)) {
                    continue;
                }
                if (io.RemoveStripes(id, stripes) != 0) continue;
                WriteOp op;
                op.Holds(key, value).Erase(key);
                if (op.Run(io, index) == 0) ++finished;
                continue;
            }
            EntryRecord record;
            if (!rados::Decode(value, record)) continue;
            Looked now;
            now.exists = true;
            now.record = record;
            if (!record.arrivingFrom.empty() && record.arrivingSince <= marksBefore) {
                if (SettleArrival(io, index.substr(2), key, now)) ++finished;
                continue;
            }
            if (record.movingTo.empty() || record.movingSince > marksBefore) continue;
            if (ResolveMove(io, index.substr(2), key, now)) ++finished;
        }
        if (!more || values.empty()) return done();
        after = values.rbegin()->first;
    }
}

std::size_t RadosBackend::DrainQueue(rados::SweepLease& lease) {
    if (queue_.graceSeconds == 0) return 0;
    Io queue(cluster_, rados::Space{queue_.ns, ""});
    if (!queue.ok()) return 0;
    // Due by the clock of the daemon that queued it, so as late as the clocks may differ.
    const std::int64_t dueBy = Now() - settings_.clockSkew.count();
    std::size_t finished = 0;
    std::string after;
    for (;;) {
        std::map<std::string, std::string> values;
        bool more = false;
        std::uint64_t version = 0;
        const int rc = queue.GetRange(rados::kRetiredQueue, after, "", 1000, values, more, version);
        if (rc < 0) return finished;  // -ENOENT: nothing was ever queued
        for (const auto& [key, value] : values) {
            if (!lease.Keep()) return finished;
            std::int64_t due = 0;
            std::string id;
            rados::Queued queued;
            const bool readable = rados::DecodeQueueKey(key, due, id) && rados::DecodeQueued(value, queued);
            if (readable && due > dueBy) return finished;  // the keys go by their due time
            if (readable) {
                Io io(cluster_, rados::Space{queued.ns, queued.keys});
                if (!io.ok()) return finished;
                // A version that a reader of this process still streams goes when it leaves.
                if (readers_.DisposeNow(id, io.ns(), queued.index, queued.stripes)) {
                    if (io.RemoveStripes(id, queued.stripes) != 0) continue;  // the next sweep
                    WriteOp record;
                    record.AssertExists().Erase(rados::kRetiredKey + id);
                    const int dropped = record.Run(io, queued.index);
                    if (dropped < 0 && dropped != -ENOENT) continue;
                }
            } else {
                queue.Note(-EIO, "damaged queue entry", rados::kRetiredQueue);
            }
            WriteOp done;
            done.Erase(key);
            if (queue.Note(done.Run(queue, rados::kRetiredQueue), "drop queue entry", rados::kRetiredQueue) == 0 &&
                readable) {
                ++finished;
            }
        }
        if (!more || values.empty()) return finished;
        after = values.rbegin()->first;
    }
}

std::size_t RadosBackend::RemoveStaleUploads(std::chrono::seconds olderThan) {
    // One daemon at a time sweeps the store; the others leave it to that one.
    Io own(cluster_, rados::Space{settings_.namespacePrefix, ""});
    if (!own.ok()) return 0;
    rados::SweepLease lease(own, "sweep-lease",
                            std::max<std::chrono::seconds>(6 * settings_.timeout, std::chrono::minutes(1)));
    if (!lease.taken()) return 0;
    const std::size_t drained = DrainQueue(lease);
    const std::int64_t before = Now() - std::max(olderThan, settings_.minStaleAge).count();
    const std::int64_t marksBefore =
        Now() - std::max<std::int64_t>(olderThan.count(), MarkStaleSeconds());
    const std::size_t named = SweepNamed(lease, before, marksBefore);
    // A store that daemons which named no work wrote to: its pool is listed once, and the
    // indexes with work left in them are named.
    if (work_.Listed()) return drained + named;
    Io all(cluster_, rados::Space{});
    if (!all.ok()) return drained + named;
    rados_ioctx_set_namespace(all.get(), LIBRADOS_ALL_NSPACES);
    rados_list_ctx_t list = nullptr;
    if (all.Note(rados_nobjects_list_open(all.get(), &list), "list pool", "") < 0) return drained;
    struct Found {
        rados::Space space;
        std::string index;
    };
    std::vector<Found> indexes;
    for (;;) {
        const char* entry = nullptr;
        const char* key = nullptr;
        const char* ns = nullptr;
        std::size_t entryLength = 0;
        std::size_t keyLength = 0;
        std::size_t nsLength = 0;
        const int rc = rados_nobjects_list_next2(list, &entry, &key, &ns, &entryLength, &keyLength,
                                                 &nsLength);
        if (rc < 0) {
            if (rc != -ENOENT) all.Note(rc, "list pool", "");
            break;
        }
        // "<user>/<disk>/i:<path>" in a namespace of this store.
        const std::string name(entry, entryLength);
        const std::string space = ns == nullptr ? std::string() : std::string(ns, nsLength);
        const std::size_t first = name.find('/');
        const std::size_t second = first == std::string::npos ? first : name.find('/', first + 1);
        if (second != std::string::npos && name.compare(second + 1, 2, "i:") == 0 && !space.empty() &&
            space.compare(0, settings_.namespacePrefix.size(), settings_.namespacePrefix) == 0) {
            indexes.push_back(Found{rados::Space{space, name.substr(0, second + 1)},
                                    name.substr(second + 1)});
        }
    }
    rados_nobjects_list_close(list);
    std::size_t finished = drained + named;
    for (const Found& found : indexes) {
        if (!lease.Keep()) return finished;
        Io io(cluster_, found.space);
        if (!io.ok()) return finished;
        std::size_t left = 0;
        finished += SweepIndex(io, found.index, before, marksBefore, true, left);
        if (left > 0 && work_.Note(io, found.index, true) < 0) return finished;
    }
    work_.MarkListed();
    return finished;
}

std::size_t RadosBackend::SweepNamed(rados::SweepLease& lease, std::int64_t before,
                                     std::int64_t marksBefore) {
    // A name goes once its index holds none of its work, and no writer that named it may
    // still be about to write some (a writer names an index again only after the refresh).
    const std::int64_t namedBefore =
        Now() - (2 * kWorkNameRefresh + 4 * settings_.timeout + settings_.clockSkew).count();
    std::size_t finished = 0;
    work_.ForEach([&](const rados::WorkIndex::Named& named) {
        if (!lease.Keep()) return false;
        Io io(cluster_, named.space);
        if (!io.ok()) return false;
        std::size_t left = 0;
        finished += SweepIndex(io, named.index, before, marksBefore, named.marks, left);
        if (left == 0 && named.since < namedBefore) work_.Drop(named);
        return true;
    });
    return finished;
}

}  // namespace

bool HaveRadosBackend() { return true; }

std::unique_ptr<Backend> MakeRadosBackend(const RadosSettings& settings, std::string& error) {
    auto backend = std::make_unique<RadosBackend>(settings);
    if (!backend->Connect(error)) return nullptr;
    return backend;
}

}  // namespace storagesvc
