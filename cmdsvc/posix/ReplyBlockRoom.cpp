// The kernel commits a block's pages as they are touched (and the block's filler touches them
// at most its lead ahead of the bytes that came), so all of it is had at once: its bytes are
// never copied.
#include "ReplyBlockRoom.h"

namespace wycmdsvc::platform {

std::size_t NextReplyBlockRoom(std::size_t declared, std::size_t /*capacity*/) { return declared; }

}  // namespace wycmdsvc::platform
