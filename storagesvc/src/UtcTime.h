// The documents' form of times, as the store's code names it.
#pragma once

#include "wire/UtcTime.h"

namespace storagesvc {

using wire::FormatUtc;
using wire::kEarliestUtc;
using wire::kLatestUtc;
using wire::ParseUtc;

}  // namespace storagesvc
