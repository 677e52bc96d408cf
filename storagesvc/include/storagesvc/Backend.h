// The storage under the service's actions: what the actions ask of it, and nothing of their
// rules (statuses, encodings, names, containment), which stay above in StorageService. Two
// implementations: a local folder (LocalBackend, the default) and a RADOS pool (RadosBackend,
// Linux only). Every call is safe from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace storagesvc {

// One disk's tree: an application's user's disk. The ids are plain names (the service has
// checked them), the disk a decimal number.
struct DiskRef {
    std::string app;
    std::string user;
    std::string disk;
};

// A path below the disk's folder, as its names in UTF-8 (each allowed by the service); empty
// for the disk's folder itself.
using Names = std::vector<std::string>;

// What a path names. A link (or other reparse point) is reported, never followed; a name the
// storage has no form for is unnamable.
enum class EntryKind { missing, file, folder, link, other, unnamable, error };

enum class Room { ok, nearFull, full };
enum class StoreResult { ok, notFound, exists, wrongKind, notEmpty, unnamable, refused, failed };

// One entry of a folder.
struct EntryInfo {
    std::string name;  // UTF-8
    EntryKind kind = EntryKind::other;
    std::string lastUpdate;  // "YYYY-MM-DDTHH:MM:SSZ", empty when unknown
    std::uint64_t size = 0;  // of a file
};

// A stored file being read: the one version that was named when it was opened, whatever
// replaces it meanwhile.
class FileReader {
public:
    virtual ~FileReader() = default;
    virtual std::uint64_t size() const = 0;
    virtual std::string lastUpdate() const = 0;
    // Bytes read into buffer (0 at the end); -1 on a failure.
    virtual std::int64_t read(unsigned char* buffer, std::size_t length) = 0;
    // Whether readAt works, from any number of threads at once (and beside nothing else).
    virtual bool readsAnywhere() const { return false; }
    // Bytes read into buffer from offset on (0 past the end); -1 on a failure.
    virtual std::int64_t readAt(std::uint64_t /*offset*/, unsigned char* /*buffer*/,
                                std::size_t /*length*/) {
        return -1;
    }
};

// When an upload must be committed by, on the wall clock (shared by every process on one
// store): a writer refuses to commit after it, and no process's sweep takes the upload before
// it has passed. kNoDeadline for an upload of no front end's request.
using Deadline = std::chrono::system_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// A new version of a file, written as its bytes arrive, invisible until committed; dropped
// (its bytes removed) when destroyed uncommitted.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual bool write(const unsigned char* bytes, std::size_t length) = 0;
    // Every byte written is stored durably.
    virtual bool finish() = 0;
    // Makes it the file: ok (lastUpdate set), exists (replace false and the name is taken),
    // wrongKind (something other than a file has the name now), failed (also past its
    // deadline, or when what it wrote is gone).
    virtual StoreResult commit(bool replace, std::string& lastUpdate) = 0;
    // The file's time once committed, in seconds since 1970 (UTC), in place of the clock's
    // at the commit: the time the client's copy was last changed.
    void keepModified(std::int64_t seconds) { modified_ = seconds; }
    // After a commit that returned ok: the size of the file it replaced, if it replaced one,
    // as the commit found it (for the usage ledger).
    const std::optional<std::uint64_t>& replaced() const { return replaced_; }

protected:
    std::optional<std::int64_t> modified_;
    std::optional<std::uint64_t> replaced_;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Makes the disk's tree on first use: ok, refused (a link in its place), failed.
    virtual StoreResult OpenDisk(const DiskRef& disk) = 0;
    // What path names, without following anything.
    virtual EntryKind Probe(const DiskRef& disk, const Names& path) = 0;
    // Every entry of the folder; skipped tells whether some had a name no request could spell.
    virtual StoreResult List(const DiskRef& disk, const Names& folder,
                             std::vector<EntryInfo>& entries, bool& skipped) = 0;
    virtual StoreResult OpenRead(const DiskRef& disk, const Names& file,
                                 std::unique_ptr<FileReader>& reader) = 0;
    // A writer for a new version of file, whose folder exists, to be committed by deadline.
    virtual StoreResult CreateWriter(const DiskRef& disk, const Names& file, Deadline deadline,
                                     std::unique_ptr<FileWriter>& writer) = 0;
    // Removes a file; removedSize (unless null) gets the size of the version it removed.
    virtual StoreResult RemoveFile(const DiskRef& disk, const Names& file,
                                   std::uint64_t* removedSize) = 0;
    StoreResult RemoveFile(const DiskRef& disk, const Names& file) {
        return RemoveFile(disk, file, nullptr);
    }
    // Renames a file, never replacing what has the new name (exists).
    virtual StoreResult Rename(const DiskRef& disk, const Names& from, const Names& to,
                               std::string& lastUpdate) = 0;
    // A new folder (exists when anything has the name).
    virtual StoreResult MakeFolder(const DiskRef& disk, const Names& folder) = 0;
    // Removes a folder only while a listing would show it empty (notEmpty otherwise); what
    // cut-off uploads left in it goes with it.
    virtual StoreResult RemoveFolder(const DiskRef& disk, const Names& folder) = 0;
    // Removes what uploads cut off (a process killed half-way) left, when older than
    // olderThan (zero: any age); an upload that a process may still finish (its deadline has
    // not passed, or its writer is still at work) is never taken. How many uploads' leftovers
    // went.
    virtual std::size_t RemoveStaleUploads(std::chrono::seconds olderThan) = 0;
    // Whether the storage answers now (a health check for a load balancer).
    virtual bool Reachable() = 0;
    // Whether the store has room for new files; `why` says what it lacks when it is not ok.
    // Reading and removing go on either way.
    virtual Room SpaceLeft(std::string& why) {
        why.clear();
        return Room::ok;
    }
    // Whether a reader must hold off writers of its file while it streams (a file open for
    // reading can't be replaced): then the service holds its lock until the reader is done.
    virtual bool ReadersHoldWriters() const = 0;
};

// The files of a local folder: <root>/<app>/<user>/<disk>/<path>. Root in UTF-8, created
// when missing.
std::unique_ptr<Backend> MakeLocalBackend(const std::string& root);

}  // namespace storagesvc
