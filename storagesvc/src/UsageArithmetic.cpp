#include "UsageArithmetic.h"

#include <sstream>

namespace storagesvc {

std::string FormatUsage(const Usage& usage) {
    return std::to_string(usage.bytes) + " " + std::to_string(usage.files) + "\n";
}

bool ParseUsage(const std::string& text, Usage& usage) {
    std::istringstream in(text);
    Usage read;
    if (!(in >> read.bytes >> read.files)) return false;
    usage = read;
    return true;
}

}  // namespace storagesvc
