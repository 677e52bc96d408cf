// The seven storage requests: check and normalise the paths, write the document, frame it and
// dispatch it with a new result collection.
#include <limits>

#include <boost/make_shared.hpp>

#include "reply/CYmStorageDataCollection.h"
#include "request/CRequestBuilder.h"
#include "request/PathRule.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

// Nothing was dispatched because an argument broke a rule: a path with ":" or "%", null data with
// a length, or a request too long for 32 bits.
const TaskId kRefused = -1;
// Also what DispatchRequest returns when it has no service or task, or is closed to requests.
const TaskId kNotSent = 0;
const char kDataType[] = "text/xml";

}  // namespace

// Only "CN", in either case, selects gb2312; every other region, an empty one included, gets big5.
// This names the encoding in the declaration and converts nothing, so the strings passed in must
// already be in it.
std::string_view CreVaduzorSvc::GetEncoding() const {
    const bool china = Region.size() == 2 && (Region[0] == 'C' || Region[0] == 'c') &&
                       (Region[1] == 'N' || Region[1] == 'n');
    return china ? "gb2312" : "big5";
}

// Every document starts here, so Act always follows UID. The code is written as a zero and one
// digit, 4 becoming "04", which holds for codes 0 to 9 only. act has no NUL, hence the view with
// its size.
CRequestBuilder CreVaduzorSvc::OpenRequest(Action action, std::size_t valueBytes) const {
    const int code = static_cast<int>(action);
    const char act[] = {'0', static_cast<char>('0' + code)};
    CRequestBuilder request(GetEncoding(), AppId, UserId, valueBytes);
    request.AddAct(std::string_view(act, sizeof act));
    return request;
}

TaskId CreVaduzorSvc::SendRequest(Action action, std::string framed,
                                  const unsigned char* payload, std::uint32_t payloadLength,
                                  int timeOut) {
    // Added in 64 bits because DispatchRequest takes a 32-bit length, which a payload near 4 GiB
    // plus the document would wrap. The test also catches a text too long for the prefix
    // FinishFramed wrote, as framed counts that text.
    const std::uint64_t total = std::uint64_t{framed.size()} + payloadLength;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return kRefused;
    }
    TaskId result = kNotSent;
    try {
        // Reserving the exact total spares the append a second allocation. Both stand inside the
        // try, so running out of memory here returns 0 instead of throwing.
        if (payloadLength > 0) {
            framed.reserve(static_cast<std::size_t>(total));
            framed.append(reinterpret_cast<const char*>(payload), payloadLength);
        }
        const CollectionHandle collection = boost::make_shared<CYmStorageDataCollection>();
        // Set before the dispatch, since a reply may arrive as soon as the task is sent.
        collection->SetType(static_cast<int>(action));
        result = DispatchRequest(collection, reinterpret_cast<const unsigned char*>(framed.data()),
                                 static_cast<std::uint32_t>(total), timeOut);
    } catch (...) {
        // Nothing was sent, or the command service failed while taking the request.
    }
    return result;
}

TaskId CreVaduzorSvc::PutFile(int diskId, const std::string& pathName,
                              const std::string& lastUpdate, int option, const std::string& tags,
                              int timeOut, const unsigned char* data, std::uint32_t dataLength) {
    // Null data is accepted with a length of 0; the request is then the document alone.
    if (!data && dataLength != 0) {
        return kRefused;
    }
    // Must live until the last use of Text(), which may point into its own copy: "a\b//c" is
    // rewritten there to "a/b/c".
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request =
        OpenRequest(Action::PutFile, path.Text().size() + lastUpdate.size() + tags.size());
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    // Not a path, so it skips the path rule; like tags, it may hold ":" and is only escaped.
    request.AddLastUpdate(lastUpdate);
    request.AddOption(option);
    request.AddPathName(path.Text());
    request.AddTags(tags);
    return SendRequest(Action::PutFile, request.FinishFramed(), data, dataLength, timeOut);
}

TaskId CreVaduzorSvc::GetFile(int diskId, const std::string& pathName, int /*reserved*/,
                              int timeOut) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::GetFile, path.Text().size());
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    request.AddTags("");
    return SendRequest(Action::GetFile, request.FinishFramed(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::ListFolder(int diskId, const std::string& folderName) {
    const RuledPath folder(folderName);
    if (!folder.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::ListFolder, folder.Text().size());
    request.AddDiskID(diskId);
    request.AddFolderName(folder.Text());
    // A timeout of 0 makes DispatchRequest use its default of 20000, as it takes only values above
    // 0.
    return SendRequest(Action::ListFolder, request.FinishFramed(), nullptr, 0, 0);
}

TaskId CreVaduzorSvc::FileAct04(int diskId, const std::string& pathName, int timeOut) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::FileAct04, path.Text().size());
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    return SendRequest(Action::FileAct04, request.FinishFramed(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::RenameFile(int diskId, const std::string& pathName,
                                 const std::string& newName, int timeOut) {
    const RuledPath path(pathName);
    if (!path.Accepted()) {
        return kRefused;
    }
    // The new name follows the path rule too: it may hold slashes, and a ":" in it refuses the
    // request before a document is begun.
    const RuledPath name(newName);
    if (!name.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request =
        OpenRequest(Action::RenameFile, path.Text().size() + name.Text().size());
    request.AddDiskID(diskId);
    request.AddPathName(path.Text());
    request.AddNewName(name.Text());
    return SendRequest(Action::RenameFile, request.FinishFramed(), nullptr, 0, timeOut);
}

// Both folder operations send the same elements; action alone tells them apart, in the Act element
// and in the type set on the collection.
TaskId CreVaduzorSvc::SendFolderPair(Action action, int diskId, const std::string& folderName,
                                     const std::string& subFolder, int timeOut) {
    const RuledPath folder(folderName);
    if (!folder.Accepted()) {
        return kRefused;
    }
    const RuledPath sub(subFolder);
    if (!sub.Accepted()) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(action, folder.Text().size() + sub.Text().size());
    request.AddDiskID(diskId);
    request.AddFolderName(folder.Text());
    request.AddSubFolder(sub.Text());
    return SendRequest(action, request.FinishFramed(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::FolderAct06(int diskId, const std::string& folderName,
                                  const std::string& subFolder, int timeOut) {
    return SendFolderPair(Action::FolderAct06, diskId, folderName, subFolder, timeOut);
}

TaskId CreVaduzorSvc::FolderAct07(int diskId, const std::string& folderName,
                                  const std::string& subFolder, int timeOut) {
    return SendFolderPair(Action::FolderAct07, diskId, folderName, subFolder, timeOut);
}

}  // namespace reVaduzor
