// How a change applies to a usage, and when a quota refuses it: shared by every ledger.
#pragma once

#include "storagesvc/Usage.h"

namespace storagesvc {

// Never below zero, never past kUnlimited.
inline std::uint64_t ApplyChange(std::uint64_t value, std::int64_t change) {
    if (change >= 0) {
        const auto up = static_cast<std::uint64_t>(change);
        return value > kUnlimited - up ? kUnlimited : value + up;
    }
    const std::uint64_t down = 0 - static_cast<std::uint64_t>(change);
    return value < down ? 0 : value - down;
}

inline Usage ApplyChange(const Usage& usage, const UsageChange& change) {
    return Usage{ApplyChange(usage.bytes, change.bytes), ApplyChange(usage.files, change.files)};
}

// A part that grows past its limit; a part that shrinks, or stays, is never refused.
inline bool Exceeds(const UsageChange& change, const Usage& now, const Quota& limit) {
    return (change.bytes > 0 && now.bytes > limit.bytes) ||
           (change.files > 0 && now.files > limit.files);
}

// "<bytes> <files>", the record's text on every store.
std::string FormatUsage(const Usage& usage);
bool ParseUsage(const std::string& text, Usage& usage);

}  // namespace storagesvc
