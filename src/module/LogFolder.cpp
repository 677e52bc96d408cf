#include "module/LogFolder.h"

#include "ModulePath.h"
#include "Multibyte.h"

namespace reVaduzor {

std::string LogFolderFor(const std::string& modulePath) {
    static const char kFolderName[] = "LOG";
    const char* path = modulePath.c_str();
    const char* separator = platform::FindLastChar(path, platform::kDirSeparator);
    if (!separator) {
        return kFolderName;
    }
    std::string folder(path, separator);
    folder += platform::kDirSeparator;
    folder += kFolderName;
    return folder;
}

}  // namespace reVaduzor
