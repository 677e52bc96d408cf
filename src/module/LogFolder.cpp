/*
 * Cuts the module's path at its last separator and appends the folder name, so with a backslash as
 * separator C:\app\m.dll gives C:\app\LOG.
 */
#include "module/LogFolder.h"

#include "ModulePath.h"
#include "Multibyte.h"

namespace reVaduzor {

std::string LogFolderFor(const std::string& modulePath) {
    static const char kFolderName[] = "LOG";
    const char* path = modulePath.c_str();
    const char* separator = host::FindLastChar(path, host::kDirSeparator);
    if (!separator) {
        return kFolderName;
    }
    // The copied range ends before the separator, so it is added again.
    std::string folder(path, separator);
    folder += host::kDirSeparator;
    folder += kFolderName;
    return folder;
}

}  // namespace reVaduzor
