// A file open here can't be replaced by a rename, so no replaced file is ever held: it is
// freed by the rename itself.
#include "FreeBehind.h"

namespace storagesvc::platform {

struct FreeBehind::Worker {};

FreeBehind::FreeBehind() = default;
FreeBehind::~FreeBehind() = default;

std::intptr_t FreeBehind::Hold(const std::filesystem::path&) { return -1; }

void FreeBehind::Release(std::intptr_t) {}

}  // namespace storagesvc::platform
