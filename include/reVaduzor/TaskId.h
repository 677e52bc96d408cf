#pragma once

#include <cstdint>

namespace reVaduzor {

// Identifies one request from dispatch until its task is released. Issued by the command
// service; never 0 or -1, which the storage operations return for "not sent" and "refused".
using TaskId = std::int32_t;

}  // namespace reVaduzor
