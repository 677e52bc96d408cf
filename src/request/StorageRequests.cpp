#include "request/StorageRequests.h"

#include "request/CRequestBuilder.h"
#include "request/PathRule.h"

namespace reVaduzor {

namespace {

const char kDataType[] = "text/xml";

// valueBytes: the size of the values the caller will add, to size the buffer once.
CRequestBuilder OpenRequest(const RequestOrigin& origin, Action action, std::size_t valueBytes) {
    CRequestBuilder request(EncodingFor(origin.region), origin.appId, origin.userId, valueBytes);
    request.AddAct(wire::ActionCode(action));
    return request;
}

}  // namespace

std::optional<std::string> ComposePutFile(const RequestOrigin& origin, int diskId,
                                          const std::string& pathName,
                                          const std::string& lastUpdate, int option,
                                          const std::string& tags) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return std::nullopt;
    }
    // The size is taken from the ruled text, since that is what gets written and not pathName; the
    // file's payload is not counted.
    CRequestBuilder request = OpenRequest(origin, Action::PutFile,
                                          path.Text().size() + lastUpdate.size() + tags.size());
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    request.AddLastUpdate(lastUpdate);
    request.AddOption(option);
    request.AddPathName(path.Text());
    request.AddTags(tags);
    return request.FinishFramed();
}

std::optional<std::string> ComposeGetFile(const RequestOrigin& origin, int diskId,
                                          const std::string& pathName) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return std::nullopt;
    }
    CRequestBuilder request = OpenRequest(origin, Action::GetFile, path.Text().size());
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    request.AddTags("");
    return request.FinishFramed();
}

std::optional<std::string> ComposeListFolder(const RequestOrigin& origin, int diskId,
                                             const std::string& folderName) {
    const RuledPath folder(folderName);
    if (!folder.Accepted()) {
        return std::nullopt;
    }
    CRequestBuilder request = OpenRequest(origin, Action::ListFolder, folder.Text().size());
    request.AddDiskID(diskId);
    request.AddFolderName(folder.Text());
    return request.FinishFramed();
}

std::optional<std::string> ComposeFileAct04(const RequestOrigin& origin, int diskId,
                                            const std::string& pathName) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return std::nullopt;
    }
    CRequestBuilder request = OpenRequest(origin, Action::FileAct04, path.Text().size());
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    return request.FinishFramed();
}

std::optional<std::string> ComposeRenameFile(const RequestOrigin& origin, int diskId,
                                             const std::string& pathName,
                                             const std::string& newName) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return std::nullopt;
    }
    // The new name passes the same rule as the path, and both are tested before the builder is
    // opened, so one rejected name drops the whole request.
    const RuledPath name(newName);
    if (!name.Accepted()) {
        return std::nullopt;
    }
    CRequestBuilder request =
        OpenRequest(origin, Action::RenameFile, path.Text().size() + name.Text().size());
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    request.AddNewName(name.Text());
    return request.FinishFramed();
}

// The caller's action goes straight into the document, so with equal arguments FolderAct06 and
// FolderAct07 differ only in the act written, "06" or "07".
std::optional<std::string> ComposeFolderPair(const RequestOrigin& origin, Action action,
                                             int diskId, const std::string& folderName,
                                             const std::string& subFolder) {
    const RuledPath folder(folderName);
    if (!folder.Accepted()) {
        return std::nullopt;
    }
    const RuledPath sub(subFolder);
    if (!sub.Accepted()) {
        return std::nullopt;
    }
    CRequestBuilder request =
        OpenRequest(origin, action, folder.Text().size() + sub.Text().size());
    request.AddDiskID(diskId);
    request.AddFolderName(folder.Text());
    request.AddSubFolder(sub.Text());
    return request.FinishFramed();
}

}  // namespace reVaduzor
