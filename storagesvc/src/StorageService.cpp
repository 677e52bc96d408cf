#include "storagesvc/StorageService.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "Names.h"
#include "Platform.h"
#include "ReadAcross.h"
#include "ReadAhead.h"
#include "StoreCharge.h"
#include "Reply.h"
#include "Request.h"
#include "UtcTime.h"
#include "piecework/PieceWorker.h"
#include "wire/Actions.h"
#include "wire/Frame.h"

namespace storagesvc {
using Kind = EntryKind;
using wire::Action;

const unsigned char* RequestSource::Borrow(std::size_t length) {
    std::vector<unsigned char>& piece = borrowed_[nextBorrowed_];
    nextBorrowed_ ^= 1;
    if (piece.size() < length) {
        piece.resize(length);
    }
    return Read(piece.data(), length) ? piece.data() : nullptr;
}

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string JoinPath(const std::vector<std::string>& names, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
    return path.empty() ? "/" : path;
}

Status FromResult(StoreResult result) {
    switch (result) {
        case StoreResult::ok: return Status::ok;
        case StoreResult::notFound: return Status::notFound;
        case StoreResult::exists: return Status::alreadyExists;
        case StoreResult::wrongKind: return Status::wrongKind;
        case StoreResult::notEmpty: return Status::notEmpty;
        case StoreResult::unnamable: return Status::nameNotWritable;
        case StoreResult::refused: return Status::pathRefused;
        case StoreResult::failed: break;
    }
    return Status::storageFailure;
}

// Readers of a file hold its stripe shared while they open it, and where a file that is open
// can't be replaced, while they stream it; whatever replaces, removes or renames the file
// holds it exclusively, so a reader never meets a file that changes under it.
class PathLocks {
public:
    std::shared_mutex& For(const std::string& key) {
        // Folded, since Windows takes names that differ only in case for one file.
        return stripes_[std::hash<std::string>{}(Lower(key)) % stripes_.size()];
    }

private:
    std::array<std::shared_mutex, 64> stripes_;
};

// Where one request works: the disk and the key of its tree, for the locks.
struct Disk {
    DiskRef ref;
    std::string key;  // app/user/disk
};

// Follows the first count names from the disk's folder. Each must be a folder, and none a
// link: a link could lead anywhere, so the path stops there.
Status Walk(Backend& backend, const Disk& disk, const Names& names, std::size_t count) {
    Names prefix;
    for (std::size_t i = 0; i < count; ++i) {
        prefix.push_back(names[i]);
        switch (backend.Probe(disk.ref, prefix)) {
            case Kind::folder: break;
            case Kind::link: return Status::pathRefused;
            case Kind::unnamable: return Status::nameNotWritable;
            case Kind::error: return Status::storageFailure;
            default: return Status::notFound;
        }
    }
    return Status::ok;
}

// A path to one entry: every folder on the way walked, the entry itself probed.
struct Target {
    Status status = Status::ok;
    Names names;
    Kind kind = Kind::missing;
    std::string key;
};

Target Locate(Backend& backend, const Disk& disk, const Names& names) {
    Target target;
    if (names.empty()) {
        target.status = Status::badRequest;
        return target;
    }
    target.names = names;
    target.status = Walk(backend, disk, names, names.size() - 1);
    if (target.status != Status::ok) return target;
    target.kind = backend.Probe(disk.ref, names);
    target.key = disk.key + JoinPath(names, names.size());
    if (target.kind == Kind::link) target.status = Status::pathRefused;
    if (target.kind == Kind::unnamable) target.status = Status::nameNotWritable;
    if (target.kind == Kind::error) target.status = Status::storageFailure;
    return target;
}

// The sub-folder SubFolder of FolderName, for the folder actions.
Target LocateSubFolder(Backend& backend, const Request& request, const Disk& disk) {
    std::vector<std::string> names;
    std::vector<std::string> sub;
    Target refused;
    if (!SplitPath(request.Field("FolderName"), names) ||
        !SplitPath(request.Field("SubFolder"), sub)) {
        refused.status = Status::pathRefused;
        return refused;
    }
    if (sub.empty()) {
        refused.status = Status::badRequest;
        return refused;
    }
    names.insert(names.end(), sub.begin(), sub.end());
    return Locate(backend, disk, names);
}

// Remembers whether any byte of the reply has gone out.
class TrackingSink final : public ReplySink {
public:
    explicit TrackingSink(ReplySink& inner) : inner_(inner) {}
    bool Write(const unsigned char* bytes, std::size_t length) override {
        started_ = true;
        return inner_.Write(bytes, length);
    }
    unsigned char* Room(std::size_t& size) override {
        started_ = true;
        return inner_.Room(size);
    }
    bool Filled(std::size_t length) override { return inner_.Filled(length); }
    unsigned char* RoomForRest(std::size_t& size) override {
        started_ = true;
        return inner_.RoomForRest(size);
    }
    bool started() const { return started_; }

private:
    ReplySink& inner_;
    bool started_ = false;
};

// A request's payload, in memory or still to be read, and whether the request as a whole may
// be acted on. Vouch is asked before anything is done or answered; its verdict is kept.
class Body {
public:
    virtual ~Body() = default;
    virtual bool Vouch() = 0;
    // Writes the payload's `length` bytes to the file.
    virtual bool WriteTo(FileWriter& file, std::uint64_t length) = 0;
    // The new version the payload was written into already, if it was (once).
    virtual std::unique_ptr<FileWriter> TakeWritten() { return nullptr; }
    // When the payload must be stored by.
    virtual Deadline deadline() const { return kNoDeadline; }
};

class MemoryBody final : public Body {
public:
    explicit MemoryBody(const unsigned char* payload) : payload_(payload) {}
    bool Vouch() override { return true; }
    bool WriteTo(FileWriter& file, std::uint64_t length) override {
        return file.write(payload_, static_cast<std::size_t>(length));
    }

private:
    const unsigned char* payload_;
};

class StreamedBody final : public Body {
public:
    StreamedBody(RequestSource& source, std::size_t pieceBytes)
        : source_(source), pieceBytes_(pieceBytes == 0 ? 64 * 1024 : pieceBytes) {}
    bool Vouch() override {
        if (!asked_) {
            asked_ = true;
            vouched_ = !failed_ && source_.Vouch();
        }
        return vouched_;
    }
    Deadline deadline() const override {
        const auto due = source_.deadline();
        if (due == std::chrono::steady_clock::time_point::max()) return kNoDeadline;
        const auto left = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            due - std::chrono::steady_clock::now());
        return std::chrono::system_clock::now() + left;
    }
    bool WriteTo(FileWriter& file, std::uint64_t length) override {
        if (length == 0) return true;
        if (length <= pieceBytes_) {
            const unsigned char* piece = source_.Borrow(static_cast<std::size_t>(length));
            failed_ = piece == nullptr;
            return !failed_ && file.write(piece, static_cast<std::size_t>(length));
        }
        // Each piece is written while the next is received: a piece a source lends stays valid
        // until the Borrow after next, so the writing may be one piece behind.
        piecework::PieceWorker writer(
            [&file](const unsigned char* piece, std::size_t size) { return file.write(piece, size); });
        while (length > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, pieceBytes_));
            if (!writer.Settle(1)) return false;
            const unsigned char* piece = source_.Borrow(want);
            if (piece == nullptr) {
                failed_ = true;
                writer.Settle();
                return false;
            }
            writer.Add(piece, want);
            length -= want;
        }
        return writer.Settle();
    }

private:
    RequestSource& source_;
    const std::size_t pieceBytes_;
    bool asked_ = false;
    bool vouched_ = false;
    bool failed_ = false;
};

// A request Stage wrote ahead: its document as read, and the version holding its payload.
class Staged final : public StagedRequest {
public:
    Request request;  // the payload's bytes are gone; its length stays
    std::uint64_t length = 0;
    std::shared_ptr<Backend> backend;  // before writer: it outlives the version's writer
    std::unique_ptr<FileWriter> writer;
};

class StagedBody final : public Body {
public:
    explicit StagedBody(std::unique_ptr<FileWriter> written) : written_(std::move(written)) {}
    bool Vouch() override { return true; }
    // Reached only once the version was taken, or when there was none: nothing to write from.
    bool WriteTo(FileWriter&, std::uint64_t) override { return false; }
    std::unique_ptr<FileWriter> TakeWritten() override { return std::move(written_); }

private:
    std::unique_ptr<FileWriter> written_;
};

Status KindStatus(Kind kind, Kind wanted) {
    if (kind == wanted) return Status::ok;
    return kind == Kind::missing ? Status::notFound : Status::wrongKind;
}

}  // namespace

struct StorageService::Impl {
    Settings settings;
    std::shared_ptr<Backend> backend;
    PathLocks locks;

    void Handle(const std::string& userId, const unsigned char* bytes, std::size_t length,
                ReplySink& sink);
    bool HandleStreamed(const std::string& appId, const std::string& userId,
                        RequestSource& source, ReplySink& sink);
    // Answers a request whose document was read (status says how that went); false when Vouch
    // refused it, with nothing written.
    bool Answer(Request& request, Status status, std::uint64_t length, const std::string* appId,
                const std::string& userId, Body& body, ReplySink& sink);

    Status OpenDisk(const Request& request, const std::string* appId, const std::string& userId,
                    ReplyHeader& header, Disk& disk);
    Status List(const Request& request, const Disk& disk, ReplyHeader& header,
                std::string& payload);
    void Get(const Request& request, const Disk& disk, ReplyHeader& header, ReplySink& sink);
    // The rest of a fetched file, read into the memory the sink lends (Room).
    void ReadInto(ReplySink& sink, FileReader& file, unsigned char* into,
                  std::size_t room) const;
    std::unique_ptr<StagedRequest> Stage(const std::string& userId, const unsigned char* bytes,
                                         std::size_t length);
    // Whether a store request may go to its target now; the target and the option when so.
    Status CheckStore(const Request& request, const Disk& disk, Target& target,
                      std::int32_t& option);
    Status Put(const Request& request, const Disk& disk, ReplyHeader& header, Body& body);
    // The size of the file a store to target would replace, when a ledger counts it.
    std::optional<std::uint64_t> SizeToReplace(const Disk& disk, const Target& target);
    Status Remove(const Request& request, const Disk& disk);
    Status Rename(const Request& request, const Disk& disk, ReplyHeader& header);
    Status MakeFolder(const Request& request, const Disk& disk);
    Status RemoveFolder(const Request& request, const Disk& disk);
};

namespace {

// Out of memory, a library failure or a throwing sink: one plain refusal, if even that can be
// made, unless part of a reply is out already (the receiver then sees it end short, as with a
// failed read).
void RefuseAfterFailure(const TrackingSink& tracking, ReplySink& reply) {
    if (tracking.started()) return;
    try {
        ReplyHeader header;
        header.status = Status::storageFailure;
        const std::string framed = FramedResponse(platform::Encoding::utf8, header);
        reply.Write(reinterpret_cast<const unsigned char*>(framed.data()), framed.size());
    } catch (...) {}
}

}  // namespace

StorageService::StorageService(Settings settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
    impl_->backend = impl_->settings.backend ? impl_->settings.backend
                                             : std::shared_ptr<Backend>(MakeLocalBackend(impl_->settings.root));
    if (impl_->settings.chunkBytes == 0) impl_->settings.chunkBytes = kDefaultChunkBytes;
}

StorageService::~StorageService() = default;

void StorageService::Handle(const std::string& userId, const unsigned char* request,
                            std::size_t length, ReplySink& reply) {
    TrackingSink tracking(reply);
    try {
        impl_->Handle(userId, request, length, tracking);
    } catch (...) {
        RefuseAfterFailure(tracking, reply);
    }
}

std::unique_ptr<StagedRequest> StorageService::Stage(const std::string& userId,
                                                    const unsigned char* request,
                                                    std::size_t length) {
    try {
        return impl_->Stage(userId, request, length);
    } catch (...) {
        return nullptr;  // the caller keeps the bytes, and their answer tells of the failure
    }
}

void StorageService::Handle(const std::string& userId, StagedRequest& staged, ReplySink& reply) {
    TrackingSink tracking(reply);
    try {
        auto& written = static_cast<Staged&>(staged);
        StagedBody body(std::move(written.writer));
        impl_->Answer(written.request, Status::ok, written.length, nullptr, userId, body, tracking);
    } catch (...) {
        RefuseAfterFailure(tracking, reply);
    }
}

bool StorageService::Handle(const std::string& appId, const std::string& userId,
                            RequestSource& request, ReplySink& reply) {
    TrackingSink tracking(reply);
    try {
        return impl_->HandleStreamed(appId, userId, request, tracking);
    } catch (...) {
        RefuseAfterFailure(tracking, reply);
        return true;
    }
}

std::size_t StorageService::RemoveStaleUploads(std::chrono::seconds olderThan) {
    return impl_->backend->RemoveStaleUploads(olderThan);
}

bool StorageService::Reachable() { return impl_->backend->Reachable(); }

Room StorageService::SpaceLeft(std::string& why) { return impl_->backend->SpaceLeft(why); }

void StorageService::Impl::Handle(const std::string& userId, const unsigned char* bytes,
                                  std::size_t length, ReplySink& sink) {
    Request request;
    const Status status = ReadRequest(bytes, length, settings.maxDocumentBytes, request);
    MemoryBody body(request.payload);
    Answer(request, status, length, nullptr, userId, body, sink);
}

bool StorageService::Impl::HandleStreamed(const std::string& appId, const std::string& userId,
                                          RequestSource& source, ReplySink& sink) {
    const std::uint64_t length = source.length();
    StreamedBody body(source, settings.pieceBytes);
    Request request;
    Status status = Status::tooLarge;
    if (length <= settings.maxRequestBytes) {
        // The length and the document are read whole; the payload stays in the source until a
        // store takes it piece by piece. A document that is too large or longer than the
        // request is refused from its length alone, as ReadRequest would.
        std::vector<unsigned char> head(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4)));
        if (!source.Read(head.data(), head.size())) return false;
        if (head.size() == 4) {
            const std::uint32_t document = wire::ReadLength(head.data());
            if (document <= settings.maxDocumentBytes && document <= length - 4) {
                head.resize(4 + static_cast<std::size_t>(document));
                if (!source.Read(head.data() + 4, document)) return false;
            }
        }
        // Past the head ReadRequest only computes where the payload would start, it reads
        // nothing there.
        status = ReadRequest(head.data(), static_cast<std::size_t>(length),
                             settings.maxDocumentBytes, request);
        request.payload = nullptr;
    }
    return Answer(request, status, length, &appId, userId, body, sink);
}

bool StorageService::Impl::Answer(Request& request, Status status, std::uint64_t length,
                                  const std::string* appId, const std::string& userId, Body& body,
                                  ReplySink& sink) {
    ReplyHeader header;
    header.act = request.act;
    const bool folderAction = request.action == Action::ListFolder ||
                              request.action == Action::FolderAct06 ||
                              request.action == Action::FolderAct07;
    header.pathName = request.Field(folderAction ? "FolderName" : "PathName");

    Disk disk;
    if (status == Status::ok && length > settings.maxRequestBytes) status = Status::tooLarge;
    // A store takes its payload first and is vouched for before it commits; any other request
    // is vouched for before it touches the disk.
    if (!(status == Status::ok && request.action == Action::PutFile) && !body.Vouch()) return false;
    if (status == Status::ok) status = OpenDisk(request, appId, userId, header, disk);
    if (status == Status::ok && request.payloadLength != 0 &&
        request.action != Action::PutFile) {
        status = Status::badRequest;
    }

    std::string payload;
    if (status == Status::ok) {
        switch (*request.action) {
            case Action::ListFolder: status = List(request, disk, header, payload); break;
            case Action::GetFile: Get(request, disk, header, sink); return true;
            case Action::PutFile: status = Put(request, disk, header, body); break;
            case Action::FileAct04: status = Remove(request, disk); break;
            case Action::RenameFile: status = Rename(request, disk, header); break;
            case Action::FolderAct06: status = MakeFolder(request, disk); break;
            case Action::FolderAct07: status = RemoveFolder(request, disk); break;
        }
    }
    // A store refused before it took its payload is answered only once the rest arrived whole.
    if (!body.Vouch()) return false;
    if (status != Status::ok && status != Status::nameNotWritable) payload.clear();
    header.status = status;
    const std::string framed = FramedResponse(request.encoding, header);
    if (!sink.Write(reinterpret_cast<const unsigned char*>(framed.data()), framed.size())) return true;
    if (!payload.empty()) {
        sink.Write(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    }
    return true;
}

Status StorageService::Impl::OpenDisk(const Request& request, const std::string* appId,
                                      const std::string& userId, ReplyHeader& header, Disk& disk) {
    const std::string& diskText = request.Field("DiskID");
    std::int32_t diskNumber = 0;
    const bool numbered = ParseInt32(diskText, diskNumber);
    if (numbered) header.diskId = std::to_string(diskNumber);
    if (!request.Has("UID") || request.Field("UID") != userId) return Status::wrongUser;
    if (appId != nullptr && (!request.Has("APPID") || request.Field("APPID") != *appId)) {
        return Status::wrongUser;
    }
    const std::string& app = request.Field("APPID");
    if (!request.Has("APPID") || !request.Has("DiskID")) return Status::badRequest;
    if (!IsPlainId(app) || !IsPlainId(userId) || !IsPlainId(diskText)) {
        return Status::pathRefused;
    }
    if (!numbered) return Status::badRequest;

    // The tree of the application, user and disk is made on first use; links are refused
    // here as anywhere below.
    disk.ref = DiskRef{app, userId, header.diskId};
    const StoreResult opened = backend->OpenDisk(disk.ref);
    if (opened != StoreResult::ok) {
        // A link in place of a folder of the tree; or ids too long for the store to hold.
        return opened == StoreResult::refused ? Status::pathRefused : FromResult(opened);
    }
    disk.key = app + "/" + userId + "/" + header.diskId;
    return Status::ok;
}

Status StorageService::Impl::List(const Request& request, const Disk& disk, ReplyHeader&,
                                  std::string& payload) {
    std::vector<std::string> names;
    if (!SplitPath(request.Field("FolderName"), names)) return Status::pathRefused;
    if (!names.empty()) {
        const Target target = Locate(*backend, disk, names);
        if (target.status != Status::ok) return target.status;
        const Status kind = KindStatus(target.kind, Kind::folder);
        if (kind != Status::ok) return kind;
    }

    const std::string prefix = names.empty() ? "/" : JoinPath(names, names.size()) + "/";
    std::vector<EntryInfo> found;
    bool skipped = false;  // names the service can't express, which no request could name either
    const StoreResult listed = backend->List(disk.ref, names, found, skipped);
    if (listed != StoreResult::ok) return FromResult(listed);
    std::vector<Entry> entries;
    for (const EntryInfo& entry : found) {
        // Links, devices and the service's own temporary files are not part of the tree.
        if (!IsAllowedName(entry.name)) continue;
        if (entry.kind != Kind::file && entry.kind != Kind::folder) continue;
        const bool folder = entry.kind == Kind::folder;
        entries.push_back(Entry{prefix + entry.name, folder, entry.lastUpdate,
                                folder ? std::string() : std::to_string(entry.size)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.folder != b.folder ? a.folder : a.path < b.path;
    });
    bool allWritten = true;
    payload = FolderDocument(request.encoding, entries, allWritten);
    return allWritten && !skipped ? Status::ok : Status::nameNotWritable;
}

void StorageService::Impl::Get(const Request& request, const Disk& disk, ReplyHeader& header,
                               ReplySink& sink) {
    auto refuse = [&](Status status) {
        header.status = status;
        const std::string framed = FramedResponse(request.encoding, header);
        sink.Write(reinterpret_cast<const unsigned char*>(framed.data()), framed.size());
    };
    std::vector<std::string> names;
    if (!SplitPath(request.Field("PathName"), names)) return refuse(Status::pathRefused);
    const Target target = Locate(*backend, disk, names);
    if (target.status != Status::ok) return refuse(target.status);

    std::shared_lock<std::shared_mutex> lock(locks.For(target.key));
    const Kind kind = backend->Probe(disk.ref, names);
    if (kind != Kind::file) return refuse(KindStatus(kind, Kind::file));
    std::unique_ptr<FileReader> file;
    const StoreResult opened = backend->OpenRead(disk.ref, names, file);
    if (opened != StoreResult::ok) return refuse(FromResult(opened));
    // The open file is the one streamed; where a writer can replace it meanwhile, the reader
    // lets go, so that a reader waiting on a slow receiver never holds up a writer.
    if (!backend->ReadersHoldWriters()) lock.unlock();

    header.status = Status::ok;
    header.lastUpdate = file->lastUpdate();
    // What follows the document, so that a receiver can tell a reply cut short.
    header.size = std::to_string(file->size());
    const std::string framed = FramedResponse(request.encoding, header);
    if (!sink.Write(reinterpret_cast<const unsigned char*>(framed.data()), framed.size())) return;
    if (file->size() > 0) {
        std::size_t room = 0;
        unsigned char* into = nullptr;
        // A large file goes into the receiver's memory on several threads where it can.
        if (file->size() >= kReadAcrossFrom && file->readsAnywhere()) {
            into = sink.RoomForRest(room);
            if (into && room >= file->size()) {
                const bool whole = ReadAcross(*file, file->size(), into);
                // The header has gone out already: a short reply is all that can tell of a
                // failure.
                sink.Filled(whole ? static_cast<std::size_t>(file->size()) : 0);
                return;
            }
        }
        if (into || (into = sink.Room(room))) {
            return ReadInto(sink, *file, into, room);
        }
    }
    ReadAhead chunks(*file, file->size(), settings.chunkBytes);
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    // The header has gone out already: a short reply is all that can tell of a failure.
    while (chunks.Next(bytes, length)) {
        if (!sink.Write(bytes, length)) return;
    }
}

void StorageService::Impl::ReadInto(ReplySink& sink, FileReader& file, unsigned char* into,
                                    std::size_t room) const {
    // The receiver's own memory: the file's bytes are copied once, by the read.
    for (std::uint64_t left = file.size();;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>({left, room, settings.chunkBytes}));
        const std::int64_t n = file.read(into, want);
        // The header has gone out already: a short reply is all that can tell of a failure.
        if (!sink.Filled(n > 0 ? static_cast<std::size_t>(n) : 0) || n <= 0) return;
        left -= static_cast<std::uint64_t>(n);
        if (left == 0 || !(into = sink.Room(room))) return;
    }
}

std::unique_ptr<StagedRequest> StorageService::Impl::Stage(const std::string& userId,
                                                          const unsigned char* bytes,
                                                          std::size_t length) {
    if (length > settings.maxRequestBytes) return nullptr;
    auto staged = std::make_unique<Staged>();
    Request& request = staged->request;
    if (ReadRequest(bytes, length, settings.maxDocumentBytes, request) != Status::ok ||
        request.action != Action::PutFile || request.payloadLength < kStageFrom) {
        return nullptr;
    }
    ReplyHeader header;
    Disk disk;
    Target target;
    std::int32_t option = 0;
    if (OpenDisk(request, nullptr, userId, header, disk) != Status::ok ||
        CheckStore(request, disk, target, option) != Status::ok ||
        backend->CreateWriter(disk.ref, target.names, kNoDeadline, staged->writer) != StoreResult::ok ||
        !staged->writer->write(request.payload, request.payloadLength)) {
        return nullptr;
    }
    request.payload = nullptr;
    staged->length = length;
    staged->backend = backend;
    return staged;
}

Status StorageService::Impl::CheckStore(const Request& request, const Disk& disk, Target& target,
                                        std::int32_t& option) {
    option = 0;
    if (request.Has("Option") && !ParseInt32(request.Field("Option"), option)) {
        return Status::badRequest;
    }
    if (option != 0 && option != 1) return Status::badRequest;
    if (request.payloadLength > settings.maxFileBytes) return Status::tooLarge;
    std::vector<std::string> names;
    if (!SplitPath(request.Field("PathName"), names)) return Status::pathRefused;
    target = Locate(*backend, disk, names);
    if (target.status != Status::ok) return target.status;
    if (target.kind != Kind::missing && target.kind != Kind::file) return Status::wrongKind;
    if (target.kind == Kind::file && option == 1) return Status::alreadyExists;
    return Status::ok;
}

std::optional<std::uint64_t> StorageService::Impl::SizeToReplace(const Disk& disk,
                                                                const Target& target) {
    if (!settings.usage || target.kind != Kind::file) return std::nullopt;
    std::unique_ptr<FileReader> file;
    if (backend->OpenRead(disk.ref, target.names, file) != StoreResult::ok) return std::nullopt;
    return file->size();
}

Status StorageService::Impl::Put(const Request& request, const Disk& disk, ReplyHeader& header,
                                 Body& body) {
    Target target;
    std::int32_t option = 0;
    const Status checked = CheckStore(request, disk, target, option);
    if (checked != Status::ok) return checked;
    const Names& names = target.names;

    // Written and made durable as a version of its own; the target changes only by the commit.
    // A staged request's version holds its payload already.
    std::unique_ptr<FileWriter> writer = body.TakeWritten();
    // Room in the user's quota before a byte of the file is taken.
    StoreCharge charge(settings.usage.get(), settings.quotas, disk.ref.app, disk.ref.user);
    const ChargeResult reserved = charge.Reserve(request.payloadLength, SizeToReplace(disk, target));
    if (reserved != ChargeResult::ok) {
        return reserved == ChargeResult::over ? Status::overQuota : Status::storageFailure;
    }
    if (!writer) {
        // A full store takes no new file (it would fail half-way); reading and removing go on.
        std::string why;
        if (backend->SpaceLeft(why) == Room::full) return Status::storageFailure;
        const StoreResult created = backend->CreateWriter(disk.ref, names, body.deadline(), writer);
        if (created != StoreResult::ok) return FromResult(created);
        if (!body.WriteTo(*writer, request.payloadLength)) return Status::storageFailure;
    }
    if (!writer->finish()) return Status::storageFailure;
    // Not vouched for: the new version goes, nothing is stored, and nothing is answered.
    if (!body.Vouch()) return Status::storageFailure;
    // The client's time for its copy, where it gives one that can be read.
    if (const std::optional<std::int64_t> modified = ParseUtc(request.Field("LastUpdate"))) {
        writer->keepModified(*modified);
    }
    std::unique_lock<std::shared_mutex> lock(locks.For(target.key));
    const Kind now = backend->Probe(disk.ref, names);
    if (now == Kind::link) return Status::pathRefused;
    if (now != Kind::missing && now != Kind::file) return Status::wrongKind;
    std::string lastUpdate;
    const StoreResult committed = writer->commit(option == 0, lastUpdate);
    if (committed != StoreResult::ok) return FromResult(committed);
    charge.Settle(writer->replaced());
    header.lastUpdate = lastUpdate;
    header.size = std::to_string(request.payloadLength);
    return Status::ok;
}

Status StorageService::Impl::Remove(const Request& request, const Disk& disk) {
    std::vector<std::string> names;
    if (!SplitPath(request.Field("PathName"), names)) return Status::pathRefused;
    const Target target = Locate(*backend, disk, names);
    if (target.status != Status::ok) return target.status;
    std::unique_lock<std::shared_mutex> lock(locks.For(target.key));
    const Status kind = KindStatus(backend->Probe(disk.ref, names), Kind::file);
    if (kind != Status::ok) return kind;
    std::uint64_t removed = 0;
    const StoreResult result = backend->RemoveFile(disk.ref, names, &removed);
    if (result == StoreResult::ok) ChargeRemoval(settings.usage.get(), disk.ref.app, disk.ref.user, removed);
    return FromResult(result);
}

Status StorageService::Impl::Rename(const Request& request, const Disk& disk, ReplyHeader& header) {
    std::vector<std::string> from;
    if (!SplitPath(request.Field("PathName"), from)) return Status::pathRefused;
    // A NewName that starts with "/" is a path of the disk; any other is taken from the
    // folder that holds the file, so a bare name renames it where it is.
    const std::string& newName = request.Field("NewName");
    std::vector<std::string> to;
    if (!SplitPath(newName, to)) return Status::pathRefused;
    if (from.empty() || to.empty()) return Status::badRequest;  // judged before the disk
    if (!from.empty() && !newName.empty() && newName[0] != '/') {
        to.insert(to.begin(), from.begin(), from.end() - 1);
    }
    const Target source = Locate(*backend, disk, from);
    if (source.status != Status::ok) return source.status;
    const Target target = Locate(*backend, disk, to);
    if (target.status != Status::ok) return target.status;

    std::shared_mutex& first = locks.For(source.key);
    std::shared_mutex& second = locks.For(target.key);
    std::unique_lock<std::shared_mutex> lockFirst(first, std::defer_lock);
    std::unique_lock<std::shared_mutex> lockSecond(second, std::defer_lock);
    if (&first == &second) {
        lockFirst.lock();
    } else {
        std::lock(lockFirst, lockSecond);
    }
    const Status kind = KindStatus(backend->Probe(disk.ref, from), Kind::file);
    if (kind != Status::ok) return kind;
    const Kind existing = backend->Probe(disk.ref, to);
    if (existing == Kind::link) return Status::pathRefused;
    if (existing != Kind::missing) return Status::alreadyExists;
    std::string lastUpdate;
    const Status renamed = FromResult(backend->Rename(disk.ref, from, to, lastUpdate));
    if (renamed == Status::ok) header.lastUpdate = lastUpdate;
    return renamed;
}

Status StorageService::Impl::MakeFolder(const Request& request, const Disk& disk) {
    const Target target = LocateSubFolder(*backend, request, disk);
    if (target.status != Status::ok) return target.status;
    std::unique_lock<std::shared_mutex> lock(locks.For(target.key));
    if (backend->Probe(disk.ref, target.names) != Kind::missing) return Status::alreadyExists;
    return FromResult(backend->MakeFolder(disk.ref, target.names));
}

Status StorageService::Impl::RemoveFolder(const Request& request, const Disk& disk) {
    const Target target = LocateSubFolder(*backend, request, disk);
    if (target.status != Status::ok) return target.status;
    std::unique_lock<std::shared_mutex> lock(locks.For(target.key));
    const Status kind = KindStatus(backend->Probe(disk.ref, target.names), Kind::folder);
    if (kind != Status::ok) return kind;
    return FromResult(backend->RemoveFolder(disk.ref, target.names));
}

}  // namespace storagesvc
