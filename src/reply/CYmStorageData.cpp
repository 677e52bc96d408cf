#include "reply/CYmStorageData.h"

#include <utility>

#include "reply/ReplyFields.h"

namespace reVaduzor {

const unsigned char* CYmStorageData::GetData(int* length) const {
    if (length) {
        *length = dataLength_;
    }
    return data_.get();
}

int CYmStorageData::FillFromReply(const platform::DomDocument& document) {
    try {
        ReadFirstMatch(document, "Response/Status", status_);
        ReadFirstMatch(document, "Response/LastUpdate", lastUpdate_);
        ReadFirstMatch(document, "Response/DiskID", diskId_);
        ReadFirstMatch(document, "Response/PathName", pathName_);
        ReadFirstMatch(document, "Response/DataType", dataType_);
        return 1;
    } catch (...) {
        return 0;
    }
}

int CYmStorageData::SetStatus(int status) {
    status_ = status;
    return 1;
}

int CYmStorageData::SetDiskID(int diskId) {
    diskId_ = diskId;
    return 1;
}

int CYmStorageData::SetPathName(std::string name) {
    pathName_ = std::move(name);
    return 1;
}

int CYmStorageData::SetLastUpdate(std::string lastUpdate) {
    lastUpdate_ = std::move(lastUpdate);
    return 1;
}

int CYmStorageData::SetData(const boost::shared_array<unsigned char>& data, int length) {
    data_ = data;
    dataLength_ = length;
    return 1;
}

int CYmStorageData::CopyFrom(const boost::shared_ptr<CYmStorageData>& source) {
    if (!source) {
        return 0;
    }
    status_ = source->GetStatus();
    lastUpdate_ = source->GetLastUpdate();
    diskId_ = source->GetDiskID();
    pathName_ = source->GetPathName();
    // The data type has no setter of its own: it comes from a reply or from another item.
    dataType_ = source->GetDataType();
    return 1;
}

}  // namespace reVaduzor
