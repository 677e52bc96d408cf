// One result item: a file, a folder or the outcome of a request, as the store reported it.
// Built and filled by its collection on the thread that delivers replies, under the service
// lock; read by the host during OnResult on that thread. Held through shared handles by its
// collection, and destroyed with it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include "ReplyDom.h"
#include "reVaduzor/IYmStorageData.h"

namespace reVaduzor {

class CYmStorageData final : public IYmStorageData {
public:
    int GetStatus() const override { return status_; }
    int GetDiskID() const override { return diskId_; }
    const std::string& GetPathName() const override { return pathName_; }
    const std::string& GetLastUpdate() const override { return lastUpdate_; }
    const std::string& GetDataType() const override { return dataType_; }
    // A null length pointer is allowed: the pointer is returned and nothing is written.
    const unsigned char* GetData(int* length) const override;
    // Set for the first entry of a listing only.
    const std::string& GetSize() const override { return size_; }

    // Reads status, last update, disk id, path name and data type from the reply document, in
    // that order. 1 when all five reads ran; 0 when a DOM failure cut them short, with the
    // fields read before it kept.
    int FillFromReply(const platform::DomDocument& document);

    int SetStatus(int status);
    int SetDiskID(int diskId);
    int SetPathName(std::string name);
    int SetLastUpdate(std::string lastUpdate);
    void SetSize(std::string size) { size_ = std::move(size); }
    // Shares data, which holds length counted bytes (and, from a collection, one NUL after
    // them), dropping the block held before.
    int SetData(const boost::shared_array<unsigned char>& data, int length);
    // Takes status, last update, disk id, path name and data type from source; not the data.
    // 0, changing nothing, for an empty source.
    int CopyFrom(const boost::shared_ptr<CYmStorageData>& source);

private:
    std::int32_t status_ = 0;
    std::int32_t diskId_ = 0;
    std::string pathName_;
    std::string lastUpdate_;
    std::string size_;
    boost::shared_array<unsigned char> data_;
    std::int32_t dataLength_ = 0;
    std::string dataType_;
};

}  // namespace reVaduzor
