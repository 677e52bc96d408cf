// Times as the store gives them: "YYYY-MM-DDTHH:MM:SSZ", in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace revaduzor_cli {

// That form as seconds since 1970; nullopt when it is not that.
std::optional<std::int64_t> ParseLastUpdate(const std::string& text);
// seconds since 1970 in that form; empty outside the years 1970 to 9999.
std::string FormatLastUpdate(std::int64_t seconds);

}  // namespace revaduzor_cli
