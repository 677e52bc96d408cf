// Windows gives no advice on the size of pages without a privilege that hosts don't hold.
#include "largepages/LargePages.h"

namespace largepages {

void AdviseLargeBlock(void*, std::size_t) {}

}  // namespace largepages
