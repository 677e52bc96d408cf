// A fetched file's modification time, set to the store's, so that the next get -r finds it
// unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace revaduzor_cli::platform {

// Sets the modification time of the file path names (through links) to seconds since 1970
// in UTC; false when it can't.
bool SetModifiedTime(const std::string& path, std::int64_t seconds);

}  // namespace revaduzor_cli::platform
