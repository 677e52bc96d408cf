#include "reply/ReplyFields.h"

#include <limits>

namespace reVaduzor {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t ToNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulated as a negative number, whose range reaches INT32_MIN.
    const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 - (text[at] - '0');
        // Clamping after each digit keeps value far inside 64 bits, however long the text is.
        if (value < lowest) {
            value = lowest;
        }
    }
    if (!negative) {
        // The text 2147483648 stops at lowest and gives 2147483647; 2147483647 is held as
        // -2147483647 and simply negated.
        value = value == lowest ? std::numeric_limits<std::int32_t>::max() : -value;
    }
    return static_cast<std::int32_t>(value);
}

void ReadFirstMatch(const platform::DomDocument& document, const char* path, std::string& target) {
    const platform::DomNodeList matches = document.selectNodes(path);
    if (matches.length() > 0) {
        target = matches.itemText(0);
    }
}

void ReadFirstMatch(const platform::DomDocument& document, const char* path, std::int32_t& target) {
    const platform::DomNodeList matches = document.selectNodes(path);
    if (matches.length() > 0) {
        target = ToNumber(matches.itemText(0));
    }
}

}  // namespace reVaduzor
