// Times as the documents carry them: "YYYY-MM-DDTHH:MM:SSZ", in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace storagesvc {

// Seconds since 1970 of text when it is exactly that form, a real date and time of the
// years 1970 to 9999; else nullopt.
std::optional<std::int64_t> ParseUtc(const std::string& text);

}  // namespace storagesvc
