// One store or fetch through the library, as a host makes it. The benchmark runs each in a
// process of its own, so that the peak memory it reads is that of one operation alone.
#pragma once

#include <string>

namespace netbench {

// Set up by the caller's environment: the command service's settings name the route.
// "put <file>" stores the file's bytes as /bench.bin; "get" fetches /bench.bin and checks its
// length against <file>'s. Prints "<seconds> <peak resident bytes>" and returns 0 on success;
// on failure prints why to standard error and returns 1.
int RunHost(const std::string& mode, const std::string& file);

}  // namespace netbench
