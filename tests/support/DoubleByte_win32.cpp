#include <cstdlib>

#include <windows.h>

#include "DoubleByte.h"

namespace testsupport {

DoubleByteCodePage::DoubleByteCodePage() : active_(GetACP() == 936) {}

DoubleByteCodePage::~DoubleByteCodePage() = default;

// Set for the run started under a Chinese locale.
bool DoubleByteRequired() { return std::getenv("REVADUZOR_REQUIRE_DOUBLE_BYTE") != nullptr; }

}  // namespace testsupport
