// Not done here yet (a delete-on-close temporary file and a view of it would do): the task
// keeps the bytes in its heap.
#include "OffHeapCopy.h"

namespace wycmdsvc::platform {

const unsigned char* MakeOffHeapCopy(const unsigned char*, std::size_t) {
    return nullptr;
}

void FreeOffHeapCopy(const unsigned char*, std::size_t) {}

}  // namespace wycmdsvc::platform
