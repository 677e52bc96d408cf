// The most memory this process has had resident at once, in bytes. One implementation per
// platform.
#pragma once

#include <cstddef>

namespace cmdsvctest {

std::size_t PeakResidentBytes();

}  // namespace cmdsvctest
