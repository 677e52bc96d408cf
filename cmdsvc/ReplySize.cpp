#include "ReplySize.h"

#include "storagesvc/DocumentHeads.h"
#include "wire/Actions.h"
#include "wire/Frame.h"

namespace wycmdsvc {

ReplyHead ReadReplyHead(const unsigned char* bytes, std::size_t length, std::size_t limit,
                        std::uint64_t& total) {
    total = 0;
    if (length < wire::kLengthBytes) {
        return limit < wire::kLengthBytes ? ReplyHead::NoSize : ReplyHead::NeedMore;
    }
    const std::uint64_t document = wire::ReadLength(bytes);
    if (wire::kLengthBytes + document > limit) {
        return ReplyHead::NoSize;
    }
    storagesvc::ReplyHead head;
    switch (storagesvc::ReadReplyHead(bytes, length, head)) {
    case storagesvc::HeadReading::needMore:
        return ReplyHead::NeedMore;
    case storagesvc::HeadReading::unreadable:
        return ReplyHead::NoSize;
    case storagesvc::HeadReading::read:
        break;
    }
    // Only a fetch's Size counts what follows the document; a store's reply repeats the size
    // of what was stored and has nothing after it.
    if (head.action != wire::Action::GetFile || !head.size ||
        *head.size > 0x7fffffffu) {
        return ReplyHead::NoSize;
    }
    total = wire::kLengthBytes + document + *head.size;
    return ReplyHead::Sized;
}

}  // namespace wycmdsvc
