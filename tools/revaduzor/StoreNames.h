// Names a listing of the store gives, checked before they name anything here or there.
#pragma once

#include <optional>
#include <string>

namespace revaduzor_cli {

// The name of an entry that the listing of the folder prefix ("/" or "/docs/") gives as
// listed: what follows prefix, when that is one name that means no other place (not empty,
// not "." or "..", no separator of the store or of this platform); else nullopt.
std::optional<std::string> ListedName(const std::string& prefix, const std::string& listed);

}  // namespace revaduzor_cli
