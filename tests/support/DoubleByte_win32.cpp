#include <cstdlib>

#include <windows.h>

#include "DoubleByte.h"

namespace testsupport {

CodePageScope::CodePageScope(unsigned codePage) : active_(GetACP() == codePage) {}

CodePageScope::~CodePageScope() = default;

// Set for the runs started under a Chinese locale.
bool DoubleByteRequired() { return std::getenv("REVADUZOR_REQUIRE_DOUBLE_BYTE") != nullptr; }

}  // namespace testsupport
