/*
 * Uses the folder it is given, unchanged, for the log.
 */
#include "LogLocation.h"

namespace host {

std::string ChooseLogFolder(const std::string& besideModule) { return besideModule; }

}  // namespace host
