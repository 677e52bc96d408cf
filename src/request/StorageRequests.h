// The framed documents of the seven storage requests, composed from values alone: the path rule,
// the document and its length prefix. Knows nothing of tasks, registries or locks; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/Actions.h"
#include "wire/Encodings.h"

namespace reVaduzor {

using wire::Action;

// Who asks: written into every document. The strings must outlive the composing call.
struct RequestOrigin {
    std::string_view appId;
    std::string_view userId;
    std::string_view region;
};

using wire::EncodingFor;

// Each gives the framed document (4-byte little-endian length, then the text), or nothing when a
// path argument is rejected by the path rule. A put's payload is appended by the caller.
// Running out of memory throws.
std::optional<std::string> ComposePutFile(const RequestOrigin& origin, int diskId,
                                          const std::string& pathName,
                                          const std::string& lastUpdate, int option,
                                          const std::string& tags);
std::optional<std::string> ComposeGetFile(const RequestOrigin& origin, int diskId,
                                          const std::string& pathName);
std::optional<std::string> ComposeListFolder(const RequestOrigin& origin, int diskId,
                                             const std::string& folderName);
std::optional<std::string> ComposeFileAct04(const RequestOrigin& origin, int diskId,
                                            const std::string& pathName);
std::optional<std::string> ComposeRenameFile(const RequestOrigin& origin, int diskId,
                                             const std::string& pathName,
                                             const std::string& newName);
// Actions 06 and 07, which name a folder and a sub-folder.
std::optional<std::string> ComposeFolderPair(const RequestOrigin& origin, Action action,
                                             int diskId, const std::string& folderName,
                                             const std::string& subFolder);

}  // namespace reVaduzor
