// Whether the kernel's setting for transparent huge pages lets a fault in a region advised for
// them wait on compaction. Debian's default ("madvise") compacts memory synchronously on such a
// fault, which on a machine that has run for a while costs far more than the 4 KiB pages it
// saves faulting; only "defer" and "never" leave compaction to the kernel's own threads.
#pragma once

#include <string>

namespace largepages {

// setting is the text of /sys/kernel/mm/transparent_hugepage/defrag, the chosen mode in
// brackets ("always defer defer+madvise [madvise] never"). False for anything else, an empty
// or unreadable setting included: no advice is the safe side.
bool FaultsWithoutCompaction(const std::string& setting);

}  // namespace largepages
