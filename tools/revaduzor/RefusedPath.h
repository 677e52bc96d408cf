// Why the store refuses a path (status 3), read off the message that names it.
#pragma once

#include <string>

namespace revaduzor_cli {

// The reason for a refused path in a message such as "put /a/b|c.txt": the character or the
// name at fault, in the store's rules for names. what is a verb, a space and the path(s) as
// Quoted shows them. Empty when none of the rules explains it.
std::string WhyPathRefused(const std::string& what);

}  // namespace revaduzor_cli
