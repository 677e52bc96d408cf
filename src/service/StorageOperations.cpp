// The seven storage requests: composed from the strings of one Initialize, then dispatched with
// a new result collection.
#include <limits>
#include <memory>
#include <utility>

#include <boost/make_shared.hpp>

#include "reply/CYmStorageDataCollection.h"
#include "request/FramedPayload.h"
#include "request/PathRule.h"
#include "service/CallScope.h"
#include "service/CreVaduzorSvc.h"

namespace reVaduzor {

namespace {

// Returned when nothing was attempted: the composer gave no text, the total length does not fit 32
// bits, or PutFile got a null pointer with a non-zero length.
const TaskId kRefused = -1;
// SendRequest's starting value, which the caller gets when joining, allocating or dispatching
// throws.
const TaskId kNotSent = 0;

}  // namespace

std::string_view CreVaduzorSvc::GetEncoding() const {
    return EncodingFor(CurrentIdentity()->region);  // a literal, not the snapshot's text
}

// Edits path in place; the result is the rule's own.
bool CreVaduzorSvc::NormalizePath(std::string& path) { return ApplyPathRule(path); }

RequestOrigin CreVaduzorSvc::OriginOf(const Identity& identity) {
    return RequestOrigin{identity.appId, identity.userId, identity.region};
}

TaskId CreVaduzorSvc::SendRequest(const Identity& identity, Action action,
                                  std::optional<std::string> framed, const unsigned char* payload,
                                  std::uint32_t payloadLength, int timeOut) {
    if (!framed) {
        return kRefused;
    }
    const std::uint64_t total = std::uint64_t{framed->size()} + payloadLength;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return kRefused;
    }
    TaskId result = kNotSent;
    try {
        std::unique_ptr<unsigned char[]> joined;
        const unsigned char* request = reinterpret_cast<const unsigned char*>(framed->data());
        if (payloadLength > 0) {
            joined = JoinPayload(*framed, payload, payloadLength);
            request = joined.get();
        }
        const CollectionHandle collection = boost::make_shared<CYmStorageDataCollection>();
        collection->SetType(static_cast<int>(action));
        result = DispatchRequest(collection, identity.userId, request,
                                 static_cast<std::uint32_t>(total), timeOut, std::move(joined));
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
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(
        *identity, Action::PutFile,
        ComposePutFile(OriginOf(*identity), diskId, pathName, lastUpdate, option, tags), data,
        dataLength, timeOut);
}

TaskId CreVaduzorSvc::GetFile(int diskId, const std::string& pathName, int /*reserved*/,
                              int timeOut) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(*identity, Action::GetFile,
                       ComposeGetFile(OriginOf(*identity), diskId, pathName), nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::ListFolder(int diskId, const std::string& folderName) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(*identity, Action::ListFolder,
                       ComposeListFolder(OriginOf(*identity), diskId, folderName), nullptr, 0, 0);
}

TaskId CreVaduzorSvc::FileAct04(int diskId, const std::string& pathName, int timeOut) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(*identity, Action::FileAct04,
                       ComposeFileAct04(OriginOf(*identity), diskId, pathName), nullptr, 0,
                       timeOut);
}

TaskId CreVaduzorSvc::RenameFile(int diskId, const std::string& pathName,
                                 const std::string& newName, int timeOut) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(*identity, Action::RenameFile,
                       ComposeRenameFile(OriginOf(*identity), diskId, pathName, newName), nullptr,
                       0, timeOut);
}

TaskId CreVaduzorSvc::FolderAct06(int diskId, const std::string& folderName,
                                  const std::string& subFolder, int timeOut) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(
        *identity, Action::FolderAct06,
        ComposeFolderPair(OriginOf(*identity), Action::FolderAct06, diskId, folderName, subFolder),
        nullptr, 0, timeOut);
}

TaskId CreVaduzorSvc::FolderAct07(int diskId, const std::string& folderName,
                                  const std::string& subFolder, int timeOut) {
    const CallScope call(*this);
    const std::shared_ptr<const Identity> identity = CurrentIdentity();
    return SendRequest(
        *identity, Action::FolderAct07,
        ComposeFolderPair(OriginOf(*identity), Action::FolderAct07, diskId, folderName, subFolder),
        nullptr, 0, timeOut);
}

}  // namespace reVaduzor
