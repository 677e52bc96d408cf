// The reference "StorageSvc": the seven storage actions on a folder tree, with one root per
// application id, user id and disk id. It takes one framed request (a 4-byte little-endian
// length L, the request document of L bytes, then for a store request the file's bytes) and
// answers with one framed reply (a 4-byte little-endian length, the Response document, then
// for a fetch the file's bytes and for a listing the Folder document), written to a ReplySink
// as its bytes become ready. No networking: the command service's in-process route and the
// daemon both sit on top of it. Safe to use from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storagesvc/Backend.h"
#include "storagesvc/Limits.h"
#include "storagesvc/Status.h"
#include "storagesvc/Usage.h"

namespace storagesvc {

// Where the bytes of one reply go, in order.
class ReplySink {
public:
    // False when the receiver gave up (the request was stopped): the service then stops
    // writing and leaves the store as a request that never ran would have left it, or as the
    // completed action left it.
    virtual bool Write(const unsigned char* bytes, std::size_t length) = 0;

    // A sink whose receiver lends its own memory: where the next bytes may go, and how many
    // (at least one), for the service to read a file's bytes straight into; then Filled says
    // how many it put there (0 is allowed), returning false as Write does, and nothing is
    // written in between. Null (this sink's answer) when there is no such memory: the service
    // then Writes.
    virtual unsigned char* Room(std::size_t& size) {
        size = 0;
        return nullptr;
    }
    virtual bool Filled(std::size_t /*length*/) { return false; }
    // Like Room, but all the room the receiver has for the rest of the reply at once, for the
    // service to fill on several threads; null when it has no such memory.
    virtual unsigned char* RoomForRest(std::size_t& size) {
        size = 0;
        return nullptr;
    }

protected:
    ~ReplySink() = default;
};

// A request that arrives in pieces, as a network front end reads it: the service pulls its
// bytes in order, so that a stored file goes to its temporary file a piece at a time and no
// more than a piece is held at once.
class RequestSource {
public:
    // The request's length in all, as announced before its bytes.
    virtual std::uint64_t length() const = 0;
    // Fills buffer with exactly `length` further bytes of the request; false when they can't
    // be had (the connection failed or was too slow).
    virtual bool Read(unsigned char* buffer, std::size_t length) = 0;
    // The next `length` bytes in memory of the source's, valid until the Borrow after next (the
    // service writes one piece while it receives the next); null when they can't be had. Lets
    // a source hand out what it received without a copy; this one reads into two buffers it
    // keeps, in turn.
    virtual const unsigned char* Borrow(std::size_t length);
    // Takes in whatever the service did not read and tells whether the request as a whole is
    // the one that was vouched for (its digest was signed). The service asks before it acts on
    // a request or answers it, and before a stored file replaces anything.
    virtual bool Vouch() = 0;
    // When the request must be in by, if the front end gives it a deadline (max() when not):
    // a store is not committed after it, and its upload is left alone by every sweep until
    // then.
    virtual std::chrono::steady_clock::time_point deadline() const {
        return std::chrono::steady_clock::time_point::max();
    }

protected:
    ~RequestSource() = default;

private:
    std::vector<unsigned char> borrowed_[2];
    int nextBorrowed_ = 0;
};

inline constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;
// Store requests with a payload of at least this size are written ahead by Stage; a smaller
// payload costs less to copy than a file of its own.
inline constexpr std::size_t kStageFrom = std::size_t{1} << 20;

// A store request whose file was written ahead into a new version of it (StorageService::Stage),
// invisible until the request is answered; the version goes with this object unless the
// answer committed it. Needs neither the request's bytes nor the service that made it.
class StagedRequest {
public:
    virtual ~StagedRequest() = default;

protected:
    StagedRequest() = default;
};

struct Settings {
    // The folder that holds every application's tree, in UTF-8; created when missing. Used
    // when no backend is given.
    std::string root;
    // Where the trees are kept; a local folder at root when empty. May be shared with others
    // (a health check asks it whether it is reachable).
    std::shared_ptr<Backend> backend;
    // A request document (the L bytes after the length) above this size is refused unread.
    std::uint32_t maxDocumentBytes = kMaxDocumentBytes;
    // GetFile hands the file to the sink in pieces of this size, each read while the sink
    // takes the one before: large, so that a large file costs few hand-overs.
    std::size_t chunkBytes = kDefaultChunkBytes;
    // Requests above this size are refused before they are read whole.
    std::uint64_t maxRequestBytes = RequestBytesFor(kMaxFileBytes);
    // Stored files above this size are refused.
    std::uint64_t maxFileBytes = kMaxFileBytes;
    // A request read in pieces is taken this much at a time.
    std::size_t pieceBytes = 1024 * 1024;
    // Where each user's usage is kept, changed by every store and delete; none: nothing is
    // counted and no quota applies. Of the same store as the backend.
    std::shared_ptr<UsageLedger> usage;
    // Each user's quota, judged before a store takes its file's bytes (status 12 past it);
    // none: no limit, usage still counted.
    QuotaSource quotas;
};

class StorageService {
public:
    explicit StorageService(Settings settings);
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    // Answers one framed request for the user the command service names. Never throws: a
    // request that can't be read, or is refused, is answered with a status.
    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                ReplySink& reply);
    // Writes a store request's file ahead into a new version, for a caller that must let go of
    // the request's bytes before it may answer it (the command service, while its host hands a
    // task the request): Handle(userId, staged, reply) then answers it as these bytes would
    // have been answered, everything checked again then. Null, with nothing written, when the
    // request is no store, its payload is below kStageFrom, it would be refused now, or the
    // version can't be written: the caller then keeps the bytes.
    std::unique_ptr<StagedRequest> Stage(const std::string& userId, const unsigned char* request,
                                         std::size_t length);
    // Answers a request Stage wrote ahead, once; answered again, it fails as a storage failure.
    void Handle(const std::string& userId, StagedRequest& staged, ReplySink& reply);
    // The same for a request read in pieces, whose APPID and UID must equal the ids it was
    // authenticated for (status 9 otherwise). False, with nothing written and nothing
    // stored, when the request could not be read whole or Vouch refused it: the caller
    // answers for that. A stored file's bytes pass through a buffer of `pieceBytes`.
    bool Handle(const std::string& appId, const std::string& userId, RequestSource& request,
                ReplySink& reply);

    // Removes what uploads that were cut off (a process killed half-way) left anywhere in the
    // store, when older than `olderThan` (zero: of any age). An upload that some process may
    // still finish is left alone whatever the age: on a local folder, one whose writer still
    // has it open; on RADOS, one whose deadline (RequestSource::deadline) has not passed. For
    // a front end: at start, and now and then. Returns how many went.
    std::size_t RemoveStaleUploads(std::chrono::seconds olderThan);

    // Whether the backend answers now.
    bool Reachable();
    // Whether the backend has room for new files (Backend::SpaceLeft).
    Room SpaceLeft(std::string& why);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace storagesvc
