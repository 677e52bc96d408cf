#include "ReplyCutter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "ReplyBlockRoom.h"
#include "ReplySize.h"

namespace wycmdsvc {

namespace {
// What the first part holds before the reply's length is known: enough for a reply document.
constexpr std::size_t kFirstRoom = 4096;
// The most one part may hold: GetReplyData says its length in 32 bits.
constexpr std::uint64_t kMaxPart = 0x7fffffff;
}  // namespace

unsigned char* ReplyCutter::Space(std::size_t want, std::size_t& size) {
    if (limit_ == 0) {
        limit_ = partSize_;
    }
    // A full part goes out only once a further byte shows it is not the last.
    if (filling_.size() >= limit_) {
        if (!PostPart(false)) {
            return nullptr;
        }
        limit_ = partSize_;
    }
    if (filling_.size() == filling_.capacity()) {
        std::size_t capacity = limit_;
        if (fillingPart_ == 1 && !sized_) {
            // Until the document tells the reply's length the block grows by doubling; what
            // it copies then is at most one part.
            capacity = std::min(limit_, std::max({want, kFirstRoom, 2 * filling_.capacity()}));
        } else if (whole_) {
            // A block of the declared length that grows as its bytes come.
            capacity = platform::NextReplyBlockRoom(limit_, filling_.capacity());
        }
        try {
            filling_.Reserve(capacity);
            if (whole_) {
                faultInDue_ = true;  // grown: its new pages too
            }
        } catch (const std::bad_alloc&) {
            // No room for the next bytes: the reply can't be kept whole, and none of it goes
            // out as if it were (Run).
            noMemory_ = true;
            return nullptr;
        }
    }
    if (faultInDue_) {
        // From the first room asked for, unless all of it is asked for at once (RoomForRest).
        faultInDue_ = false;
        filling_.FaultInAhead();
    }
    size = filling_.Writable();
    return filling_.end();
}

void ReplyCutter::Commit(std::size_t length) {
    filling_.Commit(length);
    received_ += length;
    if (fillingPart_ == 1 && !sized_) {
        SizeFromHead();
    }
}

void ReplyCutter::SizeFromHead() {
    std::uint64_t total = 0;
    const ReplyHead head = ReadReplyHead(filling_.data(), filling_.size(), limit_, total);
    if (head == ReplyHead::NeedMore) {
        return;
    }
    sized_ = true;
    if (head == ReplyHead::Sized) {
        declared_ = total;
    }
    if (head == ReplyHead::Sized && total <= kMaxPart && total > filling_.size()) {
        try {
            // 4 KiB pages, faulted in on other threads ahead of the reply. Huge pages made the
            // first touch cheaper only where the kernel had just freed them; fresh ones were ten
            // times as slow to touch on a virtual machine whose host takes free memory back
            // (a fetch took 0.2 to 0.6 s, a local get 0.18 to 0.5 s, with them).
            // Where new[] commits all it takes, only the block's first room: the Size is the
            // peer's word until the answer is checked.
            filling_.Reserve(platform::NextReplyBlockRoom(static_cast<std::size_t>(total),
                                                          filling_.capacity()));
            whole_ = true;
            faultInDue_ = true;
            limit_ = std::max(limit_, static_cast<std::size_t>(total));
        } catch (const std::bad_alloc&) {
            // No block of that size: the reply comes in parts.
        }
    }
}

bool ReplyCutter::Write(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        std::size_t room = 0;
        unsigned char* at = Space(length, room);
        if (!at) {
            return false;
        }
        // The one copy of a local service's reply: its bytes live only during this call.
        const std::size_t take = std::min(length, room);
        std::memcpy(at, bytes, take);
        Commit(take);
        bytes += take;
        length -= take;
    }
    return true;
}

unsigned char* ReplyCutter::Room(std::size_t& size) {
    if (limit_ != 0 && filling_.size() >= limit_) {
        // Whether more comes is not known yet: a full part is not sent out on a guess.
        inSpare_ = true;
        size = sizeof spare_;
        return spare_;
    }
    inSpare_ = false;
    return Space(0, size);
}

unsigned char* ReplyCutter::RoomForRest(std::size_t& size) {
    size = 0;
    if (!whole_ || filling_.size() >= limit_) {
        return nullptr;
    }
    if (filling_.capacity() < limit_) {
        // A local service's own Size, not a peer's: all of it at once, to be filled on several
        // threads.
        try {
            filling_.Reserve(limit_);
        } catch (const std::bad_alloc&) {
            return nullptr;  // Room grows it as it fills, or tells that memory ran out
        }
    }
    // Whoever fills it faults its pages in; a thread of the filler's must not write there.
    faultInDue_ = false;
    filling_.StopFaultingIn();
    inSpare_ = false;
    size = limit_ - filling_.size();
    return filling_.end();
}

bool ReplyCutter::Filled(std::size_t length) {
    if (inSpare_) {
        inSpare_ = false;
        // At most the spare's few bytes, copied into the next part now that they exist.
        return Write(spare_, length);
    }
    Commit(length);
    return true;
}

bool ReplyCutter::Keeps() const {
    // A block whose length is known, with room left: the next bytes neither move it nor send it.
    return sized_ && limit_ != 0 && filling_.size() < std::min(limit_, filling_.capacity()) &&
           !inSpare_;
}

bool ReplyCutter::PostPart(bool last) {
    const std::int32_t part = fillingPart_;
    PartBlock bytes = std::move(filling_);
    filling_ = PartBlock();
    whole_ = false;
    ++fillingPart_;
    return parts_.Take(part, last ? part : part + 1, std::move(bytes), last);
}

}  // namespace wycmdsvc
