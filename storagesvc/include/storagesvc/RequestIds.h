// The app id a framed request's document names, read as the storage service reads it: the
// document decoded from its declared encoding and parsed, its entities and character references
// resolved, the text in UTF-8. A client signs a request for this id, so that the id it signs
// and the id the service checks against it are one reading of the same element. Safe from any
// thread.
#pragma once

#include <cstddef>
#include <string>

namespace storagesvc {

// False, with appId untouched, when the document can't be read or names no APPID.
bool ReadRequestAppId(const unsigned char* framed, std::size_t length, std::string& appId);

}  // namespace storagesvc
