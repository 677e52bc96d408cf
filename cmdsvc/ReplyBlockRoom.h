// How a reply block of a declared length grows while its bytes come. One implementation file
// per platform in posix/ and win32/, picked by the build.
//
// The declared length is the peer's word, checked only once the whole answer is in: a forged
// or short answer must cost no more memory than it sent. Where memory is committed only as
// its pages are touched (posix), the block has the whole length at once; where new[] commits
// all it takes (win32), the block starts small and grows geometrically, so that what it holds
// stays within about twice what came.
#pragma once

#include <cstddef>

namespace wycmdsvc::platform {

// The room a block of declared bytes gets when it is full at capacity (the first part's room
// when its length becomes known): at most declared, and more than capacity where that is less.
std::size_t NextReplyBlockRoom(std::size_t declared, std::size_t capacity);

}  // namespace wycmdsvc::platform
