// An entry of a folder listing after its first (the first is the header item itself). It
// shows the header item's status and data type, as they were when the listing was read, from
// one ListingHeader that all entries of the listing share, its own path name and disk id, and
// its own last update where the listing gives one (else the header's); it carries no data. The collection makes entries in a few large blocks, so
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
    // header must outlive the entry. lastUpdate: the entry's own, or empty for the header's.
    ListingEntry(const ListingHeader& header, std::string pathName, std::int32_t diskId,
                 std::string lastUpdate, std::string size = std::string())
        : header_(&header),
          diskId_(diskId),
          pathName_(std::move(pathName)),
          lastUpdate_(std::move(lastUpdate)),
          size_(std::move(size)) {}

    int GetStatus() const override { return header_->status; }
    int GetDiskID() const override { return diskId_; }
    const std::string& GetPathName() const override { return pathName_; }
    const std::string& GetLastUpdate() const override {
        return lastUpdate_.empty() ? header_->lastUpdate : lastUpdate_;
    }
    const std::string& GetDataType() const override { return header_->dataType; }
    const unsigned char* GetData(int* length) const override {
        if (length) {
            *length = 0;
        }
        return nullptr;
    }
    const std::string& GetSize() const override { return size_; }

private:
    const ListingHeader* header_;
    std::int32_t diskId_;
    std::string pathName_;
    std::string lastUpdate_;
    std::string size_;
};

}  // namespace reVaduzor
