#include "LogLocation.h"

namespace platform {

std::string ChooseLogFolder(const std::string& besideModule) { return besideModule; }

}  // namespace platform
