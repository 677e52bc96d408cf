// The process-wide notes of route failures and pauses that wyCmdSvcLastFailure and
// wyCmdSvcLastPause read.
#pragma once

#include <cstdint>
#include <string>

namespace wycmdsvc {

void NoteFailure(std::int32_t code, const std::string& reason);
std::string LastFailure(std::int32_t code);

void NotePause(const std::string& what);
std::string LastPause(std::uint64_t& serial);

}  // namespace wycmdsvc
