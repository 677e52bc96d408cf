// Where the module log may go. Reads the environment; any thread.
#pragma once

#include <string>

namespace platform {

// The folder to log into, given the folder beside the module. On Windows that folder itself. On
// Linux too, unless the module lies under a system prefix (/usr, /bin, /sbin, /lib...) or its
// folder is not writable by this user: an installed library must not write there, so its log
// goes to $XDG_STATE_HOME/revaduzor/LOG, or ~/.local/state/revaduzor/LOG. When neither can be
// named, the folder beside the module is kept.
std::string ChooseLogFolder(const std::string& besideModule);

}  // namespace platform
