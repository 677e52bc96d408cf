// What memory this process holds. One implementation per platform.
#pragma once

#include <cstddef>

namespace cmdsvctest {

std::size_t PeakResidentBytes();

// The memory this process holds now, in bytes: resident where memory is committed as it is
// touched, committed where it is committed as it is taken.
std::size_t CommittedBytes();

}  // namespace cmdsvctest
