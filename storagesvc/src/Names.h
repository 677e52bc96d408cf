// What a request may name. Every name is checked alike on both platforms, so that a tree
// written on one reads back on the other and nothing in a request can reach outside its root.
#pragma once

#include <string>
#include <vector>

namespace storagesvc {

// Files the service writes while a PutFile runs start with this; requests can't name them
// and listings leave them out.
inline const char kTempPrefix[] = ".~storagesvc-";

// Whether a name is one of those temporary names.
bool IsTempName(const std::string& name);

// An application, user or disk id: 1 to 255 letters, digits, '-', '_' and '.', but not "." or
// "..".
bool IsPlainId(const std::string& id);

// One file or folder name (UTF-8): not empty, not "." or "..", no separator, drive colon,
// control character or other character Windows refuses in names, no trailing dot or space,
// no device name such as "NUL" or "COM1", not a temporary name of the service.
bool IsAllowedName(const std::string& name);

// Splits a path of the disk ("/a/b", "a/b/", "/" or "") into names. False when any name is
// not allowed; empty segments (a leading, doubled or trailing "/") name nothing.
bool SplitPath(const std::string& path, std::vector<std::string>& names);

}  // namespace storagesvc
