// new[] of a large block commits all of it (and takes its address space) at once: the block
// starts at no more than 16 MiB and doubles as it fills, each step a copy of what it holds. Its
// rooms are the declared length halved again and again, so that the last step doubles too
// rather than adding a few bytes to a full block (which would want two blocks of the whole
// length at once).
#include "ReplyBlockRoom.h"

namespace wycmdsvc::platform {

namespace {
constexpr std::size_t kFirstRoom = std::size_t{16} << 20;
}  // namespace

std::size_t NextReplyBlockRoom(std::size_t declared, std::size_t capacity) {
    std::size_t room = declared;
    while (room > kFirstRoom && room / 2 + room % 2 > capacity) {
        room = room / 2 + room % 2;
    }
    return room;
}

}  // namespace wycmdsvc::platform
