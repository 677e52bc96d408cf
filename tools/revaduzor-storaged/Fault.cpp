/*
 * Turns an instruction's text into a Fault by exact, case-sensitive match: a fixed word, or a
 * prefix followed by nothing but decimal digits.
 */
#include "Fault.h"

namespace storaged {

namespace {

bool ParseCount(std::string_view digits, std::uint64_t& value) {
    // Fifteen digits stay far below the 64-bit maximum, so the multiplication below can't
    // overflow.
    if (digits.empty() || digits.size() > 15) {
        return false;
    }
    std::uint64_t out = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    value = out;
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool ParseFault(std::string_view text, Fault& fault) {
    Fault parsed;
    std::uint64_t n = 0;
    if (text == "reset") {
        parsed.kind = Fault::Kind::Reset;
    } else if (text == "bad-signature") {
        parsed.kind = Fault::Kind::BadSignature;
    } else if (StartsWith(text, "status-")) {
        // Ten characters are the prefix's seven and three digits: status-503 gives 503,
        // status-0503 is refused.
        if (text.size() != 10 || !ParseCount(text.substr(7), n) || n < 400 || n > 599) {
            return false;
        }
        parsed.kind = Fault::Kind::Status;
        parsed.status = static_cast<int>(n);
    } else if (StartsWith(text, "break-after-") && ParseCount(text.substr(12), n)) {
        parsed.kind = Fault::Kind::BreakAfter;
        parsed.bytes = n;
    } else if (StartsWith(text, "stall-after-") && ParseCount(text.substr(12), n)) {
        parsed.kind = Fault::Kind::StallAfter;
        parsed.bytes = n;
    } else {
        return false;
    }
    // Assigned only on success; a refused instruction leaves the caller's fault untouched.
    fault = parsed;
    return true;
}

}  // namespace storaged
