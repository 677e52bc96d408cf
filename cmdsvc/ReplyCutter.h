// Cuts one reply into parts as its bytes arrive, on the worker that runs the request.
//
// Part k goes on once its bytes are complete and it is known whether more follow: a full part
// leaves only when a further byte shows it is not the last. A storage reply whose document
// declares its Size (a fetched file) is read into one block of the whole reply's declared
// length and comes as one part, whatever the part size, so its bytes are written once on
// their way; where new[] commits all it takes, the block grows to that length as the bytes
// come (ReplyBlockRoom.h). Bytes beyond the declared length follow in parts of the part size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PartBlock.h"

namespace wycmdsvc {

class ReplyCutter {
public:
    // Where finished parts go: part `part` of `count` (count == part on the last one).
    // False when they are no longer taken (the task ended).
    class Parts {
    public:
        virtual bool Take(std::int32_t part, std::int32_t count, PartBlock bytes, bool last) = 0;

    protected:
        ~Parts() = default;
    };

    ReplyCutter(std::size_t partSize, Parts& parts) : partSize_(partSize), parts_(parts) {}

    // As a route's Exchange: each false or null once the parts are no longer taken or memory
    // for the next bytes ran out.
    bool Write(const unsigned char* bytes, std::size_t length);
    unsigned char* Room(std::size_t& size);
    bool Filled(std::size_t length);
    unsigned char* RoomForRest(std::size_t& size);
    bool Keeps() const;

    // The reply is all there: its last part goes on.
    bool Finish() { return PostPart(true); }
    // Memory for its next bytes ran out: no part of it may pass for a whole reply.
    bool OutOfMemory() const { return noMemory_; }
    // It ended short of the length its document declares.
    bool CutShort() const { return received_ < declared_; }

private:
    // Room in the part being filled for up to `want` bytes that are sure to come: a full part
    // goes out first. Null once the parts are refused or memory ran out.
    unsigned char* Space(std::size_t want, std::size_t& size);
    // length bytes were written where Space said.
    void Commit(std::size_t length);
    // The document is all there: a fetch's block is sized for the whole declared reply.
    void SizeFromHead();
    bool PostPart(bool last);

    const std::size_t partSize_;
    Parts& parts_;
    PartBlock filling_;
    std::int32_t fillingPart_ = 1;
    std::size_t limit_ = 0;  // where filling_ is cut: the part size, or a declared length
    bool sized_ = false;     // the first part was read for the reply's declared length
    bool whole_ = false;       // filling_ is a block of that length, or grows to it
    bool faultInDue_ = false;  // whose pages are faulted in once it is filled
    std::uint64_t received_ = 0;  // the reply's bytes so far, in all parts
    std::uint64_t declared_ = 0;  // its whole length as its document declares it, or 0
    bool noMemory_ = false;
    // Where Room puts bytes while the part is full and it is not known whether more follow.
    unsigned char spare_[512] = {};
    bool inSpare_ = false;
};

}  // namespace wycmdsvc
