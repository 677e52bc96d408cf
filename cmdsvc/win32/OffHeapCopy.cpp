// No place here that stays out of the working set while it is written: the task keeps the
// bytes in its heap.
#include "OffHeapCopy.h"

namespace wycmdsvc::platform {

const unsigned char* MakeOffHeapCopy(const unsigned char*, std::size_t) { return nullptr; }

void FreeOffHeapCopy(const unsigned char*, std::size_t) {}

}  // namespace wycmdsvc::platform
