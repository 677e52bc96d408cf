// The reading rules every field of a reply document follows. Called by the reply readers on
// the event's thread; DOM failures pass through as platform::DomError.
#pragma once

#include <cstdint>
#include <string>

#include "ReplyDom.h"

namespace reVaduzor {

// Decimal text to a number by the C library's atoi rules: leading white space and one sign,
// then digits up to the first other character; 0 without leading digits. A value beyond 32 bits
// saturates, so both platforms give the same number.
std::int32_t ToNumber(const std::string& text);

// The first-match read: the text of the first node that path selects, in document order.
// Leaves target untouched when nothing matches.
void ReadFirstMatch(const platform::DomDocument& document, const char* path, std::string& target);
void ReadFirstMatch(const platform::DomDocument& document, const char* path, std::int32_t& target);

}  // namespace reVaduzor
