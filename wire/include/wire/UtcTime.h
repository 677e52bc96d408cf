// Times as the documents carry them: "YYYY-MM-DDTHH:MM:SSZ", in UTC, four-digit years only, so
// that every reader of a listing or a reply can take the form as fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wire {

// The times that form can hold: 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
inline constexpr std::int64_t kEarliestUtc = 0;
inline constexpr std::int64_t kLatestUtc = 253402300799;

// Seconds since 1970 (UTC) in that form; empty (unknown) outside the range above.
std::string FormatUtc(std::int64_t seconds);

// Seconds since 1970 of text when it is exactly that form, a real date and time of the
// years 1970 to 9999; else nullopt.
std::optional<std::int64_t> ParseUtc(const std::string& text);

}  // namespace wire
