// What to say when a command line did not parse and one of its words that looks like an
// option names a local file (the user meant the file), or an option follows "--" (which
// makes it an argument).
#pragma once

#include <string>

namespace revaduzor_cli {

// The hint for the first word of argv (after the program) that starts with '-', comes before
// any "--" and names an existing local file or folder, else for the first option after a
// "--"; empty when there is neither.
std::string DashedFileHint(int argc, const char* const* argv);

}  // namespace revaduzor_cli
