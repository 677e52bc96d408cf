// An entry of a folder listing after its first (the first is the header item itself). It
// shows the header item's status, last update and data type, as they were when the listing
// was read, from one ListingHeader that all entries of the listing share, and its own path
// name and disk id; it carries no data. The collection makes entries in a few large blocks, so
// that a large listing costs one string per entry, its path name, beside what the parser takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "reVaduzor/IYmStorageData.h"

namespace reVaduzor {

struct ListingHeader {
    std::int32_t status = 0;
    std::string lastUpdate;
    std::string dataType;
};

class ListingEntry final : public IYmStorageData {
public:
    // header must outlive the entry.
    ListingEntry(const ListingHeader& header, std::string pathName, std::int32_t diskId)
        : header_(&header), diskId_(diskId), pathName_(std::move(pathName)) {}

    int GetStatus() const override { return header_->status; }
    int GetDiskID() const override { return diskId_; }
    const std::string& GetPathName() const override { return pathName_; }
    const std::string& GetLastUpdate() const override { return header_->lastUpdate; }
    const std::string& GetDataType() const override { return header_->dataType; }
    const unsigned char* GetData(int* length) const override {
        if (length) {
            *length = 0;
        }
        return nullptr;
    }

private:
    const ListingHeader* header_;
    std::int32_t diskId_;
    std::string pathName_;
};

}  // namespace reVaduzor
