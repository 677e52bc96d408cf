// Times as the store gives them: "YYYY-MM-DDTHH:MM:SSZ", in UTC, read and written by the
// same rule as the store's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wire/UtcTime.h"

namespace revaduzor_cli {

// That form as seconds since 1970; nullopt when it is not that, or no real date and time.
inline std::optional<std::int64_t> ParseLastUpdate(const std::string& text) {
    return wire::ParseUtc(text);
}
// seconds since 1970 in that form; empty outside the years 1970 to 9999.
inline std::string FormatLastUpdate(std::int64_t seconds) { return wire::FormatUtc(seconds); }

}  // namespace revaduzor_cli
