// Where the stand-in's lines go. folder and name are 8-bit text in the host's code page (the
// ANSI code page on Windows, bytes elsewhere); one implementation file per platform.
#pragma once

#include <cstdio>
#include <string>

namespace kulog {

// Creates folder and its missing parents, then opens the file name inside it, appending or
// starting anew. Null when it can't be opened.
std::FILE* OpenLogFile(const std::string& folder, const std::string& name, bool append);

// Moves the file name in folder to name + ".1", replacing an earlier one; false when it
// can't.
bool KeepAsPrevious(const std::string& folder, const std::string& name);

}  // namespace kulog
