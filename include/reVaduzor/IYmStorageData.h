#pragma once

#include <string>

namespace reVaduzor {

// One file, folder or request outcome of a reply. Owned by its collection and valid only while
// the OnResult call that handed out the collection runs; copy what you need to keep.
class IYmStorageData {
public:
    virtual int GetStatus() const = 0;
    virtual int GetDiskID() const = 0;
    virtual const std::string& GetPathName() const = 0;
    virtual const std::string& GetLastUpdate() const = 0;
    virtual const std::string& GetDataType() const = 0;
    // The payload bytes, or null when there are none; their count goes to *length, which the
    // caller must supply.
    virtual const unsigned char* GetData(int* length) const = 0;
    // A listed file's size in bytes, in decimal, where the listing gives it; else empty.
    virtual const std::string& GetSize() const = 0;

protected:
    ~IYmStorageData() = default;  // the library owns every item
};

}  // namespace reVaduzor
