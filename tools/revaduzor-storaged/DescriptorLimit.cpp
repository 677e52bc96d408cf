/*
 * Works out how many descriptors the daemon may need and lifts the soft limit toward that. With 64
 * serving, 256 waiting and 2 scrapes the need is 64 + 64 * 4 + 256 + 2 = 578.
 */
#include "DescriptorLimit.h"

#include <sys/resource.h>

namespace storaged {

unsigned long DescriptorsNeeded(unsigned long serving, unsigned long waiting, unsigned long scrapes) {
    return kBaseDescriptors + serving * kDescriptorsPerConnection + waiting + scrapes;
}

unsigned long RaiseDescriptorLimit(unsigned long needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return needed;  // nothing to go by; say nothing
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        const rlim_t before = limit.rlim_cur;
        // For a need of 578, a hard limit of 4096 gives 578 and one of 512 gives 512.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > needed
                             ? static_cast<rlim_t>(needed)
                             : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            limit.rlim_cur = before;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? needed : static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace storaged
