// The seven storage requests: check and normalise the paths, write the document, frame it and
// dispatch it with a new result collection.
#include <cstring>
#include <limits>
#include <vector>

#include "reply/CYmStorageDataCollection.h"
#include "request/CRequestBuilder.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

const TaskId kRefused = -1;
const TaskId kNotSent = 0;
const char kDataType[] = "text/xml";
const std::size_t kLengthPrefix = 4;

}  // namespace

std::string CreVaduzorSvc::GetEncoding() const {
    const bool china = Region.size() == 2 && (Region[0] == 'C' || Region[0] == 'c') &&
                       (Region[1] == 'N' || Region[1] == 'n');
    return china ? "gb2312" : "big5";
}

CRequestBuilder CreVaduzorSvc::OpenRequest(Action action) const {
    const int code = static_cast<int>(action);
    const char act[] = {'0', static_cast<char>('0' + code), '\0'};
    CRequestBuilder request(GetEncoding(), AppId, UserId);
    request.AddAct(act);
    return request;
}

TaskId CreVaduzorSvc::SendRequest(Action action, const std::string& document,
                                  const unsigned char* payload, std::uint32_t payloadLength,
                                  int timeOut) {
    const std::uint64_t total = kLengthPrefix + std::uint64_t{document.size()} + payloadLength;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return kRefused;
    }
    TaskId result = kNotSent;
    try {
        std::vector<unsigned char> framed(static_cast<std::size_t>(total));
        const auto textLength = static_cast<std::uint32_t>(document.size());
        for (std::size_t i = 0; i < kLengthPrefix; ++i) {
            framed[i] = static_cast<unsigned char>(textLength >> (8 * i));
        }
        std::memcpy(framed.data() + kLengthPrefix, document.data(), document.size());
        if (payloadLength > 0) {
            std::memcpy(framed.data() + kLengthPrefix + document.size(), payload, payloadLength);
        }
        const boost::shared_ptr<CYmStorageDataCollection> collection(
            new CYmStorageDataCollection);
        collection->SetType(static_cast<int>(action));
        result = DispatchRequest(collection, framed.data(), static_cast<std::uint32_t>(total),
                                 timeOut);
    } catch (...) {
        // Nothing was sent, or the command service failed while taking the request.
    }
    return result;
}

TaskId CreVaduzorSvc::PutFile(int diskId, const std::string& pathName,
                              const std::string& lastUpdate, int option, const std::string& tags,
                              int timeOut, const unsigned char* data, std::uint32_t dataLength) {
    if (!data && dataLength != 0) {
        return kRefused;
    }
    std::string path = pathName;
    if (!NormalizePath(path)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::PutFile);
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    request.AddLastUpdate(lastUpdate);
    request.AddOption(option);
    request.AddPathName(path);
    request.AddTags(tags);
    return SendRequest(Action::PutFile, request.Finish(), data, dataLength, timeOut);
}

TaskId CreVaduzorSvc::GetFile(int diskId, const std::string& pathName, int /*reserved*/,
                              int timeOut) {
    std::string path = pathName;
    if (!NormalizePath(path)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::GetFile);
    request.AddDataType(kDataType);
    request.AddDiskID(diskId);
    request.AddPathName(path);
    request.AddTags("");
    return SendRequest(Action::GetFile, request.Finish(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::ListFolder(int diskId, const std::string& folderName) {
    std::string folder = folderName;
    if (!NormalizePath(folder)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::ListFolder);
    request.AddDiskID(diskId);
    request.AddFolderName(folder);
    return SendRequest(Action::ListFolder, request.Finish(), nullptr, 0, 0);
}

TaskId CreVaduzorSvc::FileAct04(int diskId, const std::string& pathName, int timeOut) {
    std::string path = pathName;
    if (!NormalizePath(path)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::FileAct04);
    request.AddDiskID(diskId);
    request.AddPathName(path);
    return SendRequest(Action::FileAct04, request.Finish(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::RenameFile(int diskId, const std::string& pathName,
                                 const std::string& newName, int timeOut) {
    std::string path = pathName;
    std::string name = newName;
    if (!NormalizePath(path) || !NormalizePath(name)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(Action::RenameFile);
    request.AddDiskID(diskId);
    request.AddPathName(path);
    request.AddNewName(name);
    return SendRequest(Action::RenameFile, request.Finish(), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::SendFolderPair(Action action, int diskId, const std::string& folderName,
                                     const std::string& subFolder, int timeOut) {
    std::string folder = folderName;
    std::string sub = subFolder;
    if (!NormalizePath(folder) || !NormalizePath(sub)) {
        return kRefused;
    }
    CRequestBuilder request = OpenRequest(action);
    request.AddDiskID(diskId);
    request.AddFolderName(folder);
    request.AddSubFolder(sub);
    return SendRequest(action, request.Finish(), nullptr, 0, timeOut);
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
