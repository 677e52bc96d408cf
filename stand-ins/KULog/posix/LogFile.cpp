#include "LogFile.h"

#include <filesystem>
#include <system_error>

namespace kulog {

std::FILE* OpenLogFile(const std::string& folder, const std::string& name, bool append) {
    std::error_code ignored;  // a folder that can't be made shows as a file that can't be opened
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = std::filesystem::path(folder) / name;
    return std::fopen(file.c_str(), append ? "a" : "w");
}

bool KeepAsPrevious(const std::string& folder, const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(folder) / name;
    return std::rename(file.c_str(), (file.string() + ".1").c_str()) == 0;
}

}  // namespace kulog
