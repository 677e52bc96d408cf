// The backend of a local folder: each disk's tree is a folder of files, through the platform
// seam (posix/ or win32/Platform.cpp). A store is written beside its target under a temporary
// name, flushed, and renamed over it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Names.h"
#include "Platform.h"
#include "storagesvc/Backend.h"

namespace storagesvc {
namespace {

namespace fs = std::filesystem;
using platform::Kind;
using platform::Result;

// Names arrive as UTF-8; u8path decodes them as such on every platform, where a plain fs::path
// from a std::string would use the system's narrow encoding on Windows.
fs::path Native(const std::string& utf8) { return fs::u8path(utf8); }

EntryKind FromKind(Kind kind) {
    switch (kind) {
        case Kind::missing: return EntryKind::missing;
        case Kind::file: return EntryKind::file;
        case Kind::folder: return EntryKind::folder;
        case Kind::link: return EntryKind::link;
        case Kind::other: return EntryKind::other;
        case Kind::unnamable: return EntryKind::unnamable;
        // Leaves the switch for the return below, which also catches a value outside the
        // enumerators. With no default label, a compiler can warn when a new Kind is not mapped
        // here.
        case Kind::error: break;
    }
    return EntryKind::error;
}

// Translates the platform's outcome one to one. StoreResult::refused has no counterpart here;
// OpenDisk returns it on its own.
StoreResult FromResult(Result result) {
    switch (result) {
        case Result::ok: return StoreResult::ok;
        case Result::notFound: return StoreResult::notFound;
        case Result::exists: return StoreResult::exists;
        case Result::wrongKind: return StoreResult::wrongKind;
        case Result::notEmpty: return StoreResult::notEmpty;
        case Result::unnamable: return StoreResult::unnamable;
        case Result::failed: break;
    }
    return StoreResult::failed;
}

// The size of the file at path, unless there is none (or a link or folder has its name).
std::optional<std::uint64_t> SizeOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

class LocalReader final : public FileReader {
public:
    std::uint64_t size() const override { return file.Size(); }
    std::string lastUpdate() const override { return file.ModifiedUtc(); }
    std::int64_t read(unsigned char* buffer, std::size_t length) override {
        return file.Read(buffer, length);
    }
    // Holds because readAt hands the offset to the platform with each call.
    bool readsAnywhere() const override { return true; }
    std::int64_t readAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) override {
        return file.ReadAt(offset, buffer, length);
    }
    // Public so that OpenRead can open it before the reader is handed out as a FileReader.
    platform::ReadFile file;
};

class LocalWriter final : public FileWriter {
public:
    LocalWriter(fs::path target, Deadline deadline, platform::FreeBehind& freeBehind)
        : target_(std::move(target)), deadline_(deadline), freeBehind_(freeBehind) {}
    Result Create() { return temp_.Create(target_.parent_path(), kTempPrefix); }
    bool write(const unsigned char* bytes, std::size_t length) override {
        return temp_.Write(bytes, length);
    }
    bool finish() override { return temp_.Flush(); }
    StoreResult commit(bool replace, std::string& lastUpdate) override {
        // Its request was answered as too slow already, or is about to be.
        if (std::chrono::system_clock::now() > deadline_) return StoreResult::failed;
        // Under the service's lock of the target: what is there now is what the commit replaces.
        const std::optional<std::uint64_t> there = replace ? SizeOf(target_) : std::nullopt;
        const Result committed = temp_.Commit(target_, replace, &freeBehind_);
        if (committed == Result::ok) replaced_ = there;
        // A time that can't be set leaves the clock's: the file is stored all the same.
        if (committed == Result::ok && modified_) temp_.SetModified(target_, *modified_);
        if (committed == Result::ok) lastUpdate = platform::ModifiedUtc(target_);
        return FromResult(committed);
    }

private:
    const fs::path target_;
    const Deadline deadline_;
    platform::FreeBehind& freeBehind_;
    platform::TempFile temp_;
};

class LocalBackend final : public Backend {
public:
    explicit LocalBackend(const std::string& root) : root_(Native(root)) {
        std::error_code ignored;
        // An existing folder is no error. A root that can't be made is not reported here;
        // Reachable then returns false.
        fs::create_directories(root_, ignored);
    }

    StoreResult OpenDisk(const DiskRef& disk) override {
        fs::path path = root_;
        // Goes down one level at a time, so each is checked before anything is made beneath it:
        // for app "a", user "u" and disk "d" that is root/a, then root/a/u, then root/a/u/d.
        for (const std::string* name : {&disk.app, &disk.user, &disk.disk}) {
            path /= Native(*name);
            Kind kind = platform::Probe(path);
            if (kind == Kind::missing) {
                platform::MakeFolder(path);  // or another request made it just now
                // The second probe decides, not MakeFolder's result: a folder made by a concurrent
                // request passes, and one that could not be made is still missing and ends as
                // failed.
                kind = platform::Probe(path);
            }
            if (kind == Kind::link) return StoreResult::refused;
            if (kind != Kind::folder) return StoreResult::failed;
        }
        return StoreResult::ok;
    }

    EntryKind Probe(const DiskRef& disk, const Names& path) override {
        return FromKind(platform::Probe(PathOf(disk, path)));
    }

    StoreResult List(const DiskRef& disk, const Names& folder, std::vector<EntryInfo>& entries,
                     bool& skipped) override {
        std::vector<platform::FolderEntry> found;
        const Result listed = platform::ListFolder(PathOf(disk, folder), found, skipped);
        entries.clear();
        for (platform::FolderEntry& entry : found) {
            entries.push_back(EntryInfo{std::move(entry.name), FromKind(entry.kind),
                                        std::move(entry.modified), entry.size});
        }
        return FromResult(listed);
    }

    StoreResult OpenRead(const DiskRef& disk, const Names& file,
                         std::unique_ptr<FileReader>& reader) override {
        auto opened = std::make_unique<LocalReader>();
        const Result result = opened->file.Open(PathOf(disk, file));
        // Handed over only once open; otherwise the caller's pointer is left as it was.
        if (result == Result::ok) reader = std::move(opened);
        return FromResult(result);
    }

    StoreResult CreateWriter(const DiskRef& disk, const Names& file, Deadline deadline,
                             std::unique_ptr<FileWriter>& writer) override {
        auto made = std::make_unique<LocalWriter>(PathOf(disk, file), deadline, freeBehind_);
        const Result result = made->Create();
        if (result == Result::ok) writer = std::move(made);
        return FromResult(result);
    }

    StoreResult RemoveFile(const DiskRef& disk, const Names& file, std::uint64_t* removedSize) override {
        const fs::path path = PathOf(disk, file);
        if (removedSize != nullptr) *removedSize = SizeOf(path).value_or(0);
        return FromResult(platform::RemoveFile(path));
    }

    StoreResult Rename(const DiskRef& disk, const Names& from, const Names& to,
                       std::string& lastUpdate) override {
        const fs::path target = PathOf(disk, to);
        const Result renamed = platform::RenameNoReplace(PathOf(disk, from), target);
        if (renamed == Result::ok) lastUpdate = platform::ModifiedUtc(target);
        return FromResult(renamed);
    }

    StoreResult MakeFolder(const DiskRef& disk, const Names& folder) override {
        return FromResult(platform::MakeFolder(PathOf(disk, folder)));
    }

    StoreResult RemoveFolder(const DiskRef& disk, const Names& names) override {
        const fs::path folder = PathOf(disk, names);
        // Empty as a listing shows it: what an interrupted upload left behind goes with it.
        std::vector<platform::FolderEntry> found;
        bool skipped = false;
        const Result listed = platform::ListFolder(folder, found, skipped);
        if (listed != Result::ok) return FromResult(listed);
        // Something was there that the listing left out, so the folder can't be taken for empty.
        if (skipped) return StoreResult::notEmpty;
        for (const platform::FolderEntry& entry : found) {
            // All entries are checked before any is removed: with one leftover and "a.txt" inside,
            // the answer is notEmpty and the leftover stays. A folder with a temporary name counts
            // as content too.
            if (!IsTempName(entry.name) || entry.kind != Kind::file) return StoreResult::notEmpty;
        }
        for (const platform::FolderEntry& entry : found) {
            // The result is not looked at; the caller gets the outcome of removing the folder
            // itself.
            platform::RemoveFile(folder / Native(entry.name));
        }
        return FromResult(platform::RemoveEmptyFolder(folder));
    }

    std::size_t RemoveStaleUploads(std::chrono::seconds olderThan) override {
        std::size_t removed = 0;
        std::error_code error;
        const auto before = fs::file_time_type::clock::now() - olderThan;
        // Links are not followed: nothing outside the root is touched.
        fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code failed;
            if (!IsTempName(it->path().filename().u8string()) || !it->is_regular_file(failed) ||
                it->is_symlink(failed)) {
                continue;
            }
            // A writer still at work on it (in this process or another on the same root)
            // keeps it, whatever its age.
            const auto written = fs::last_write_time(it->path(), failed);
            if (!failed && (olderThan.count() == 0 || written < before) &&
                platform::RemoveUnusedTemp(it->path())) {
                ++removed;
            }
        }
        return removed;
    }

    // Followed: the root may be a link the operator made to another disk; only links
    // under it are refused.
    bool Reachable() override {
        std::error_code error;
        return fs::is_directory(root_, error);
    }

    Room SpaceLeft(std::string& why) override {
        // Full below what one small file and its folder's entries take; nearly full below a
        // twentieth of the disk or 1 GiB, whichever is less.
        constexpr std::uintmax_t kFullBelow = 1 << 20;
        constexpr std::uintmax_t kNearlyFullBelow = std::uintmax_t{1} << 30;
        std::error_code error;
        const fs::space_info space = fs::space(root_, error);
        why.clear();
        if (error) return Room::ok;  // unknown: puts will tell
        if (space.available < kFullBelow) {
            why = "the disk of the store is full";
            return Room::full;
        }
        if (space.available < std::min(space.capacity / 20, kNearlyFullBelow)) {
            why = "the disk of the store is nearly full";
            return Room::nearFull;
        }
        return Room::ok;
    }

    bool ReadersHoldWriters() const override { return !platform::kOpenFilesCanBeReplaced; }

private:
    fs::path PathOf(const DiskRef& disk, const Names& names) const {
        // With no names this is the disk's own folder.
        fs::path path = root_ / Native(disk.app) / Native(disk.user) / Native(disk.disk);
        for (const std::string& name : names) path /= Native(name);
        return path;
    }

    const fs::path root_;
    // Frees the large files stores replace; outlives every writer of this backend.
    platform::FreeBehind freeBehind_;
};

}  // namespace

// Returns a backend even when the root could not be created.
std::unique_ptr<Backend> MakeLocalBackend(const std::string& root) {
    return std::make_unique<LocalBackend>(root);
}

}  // namespace storagesvc
