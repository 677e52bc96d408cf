// The encoding a request document declares, chosen by the region the host initialised with.
#pragma once

#include <string_view>

namespace wire {

// "gb2312" for the region "CN" in any case, "big5" for every other.
constexpr std::string_view EncodingFor(std::string_view region) {
    const bool china = region.size() == 2 && (region[0] == 'C' || region[0] == 'c') &&
                       (region[1] == 'N' || region[1] == 'n');
    return china ? "gb2312" : "big5";
}

}  // namespace wire
