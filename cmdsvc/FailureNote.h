// The process-wide note of the latest route failure's reason, which wyCmdSvcLastFailure reads.
#pragma once

#include <string>

namespace wycmdsvc {

void NoteFailure(const std::string& reason);
std::string LastFailure();

}  // namespace wycmdsvc
