#pragma once

#include "reVaduzor/IYmStorageData.h"

namespace reVaduzor {

// The result of one request, handed to every sink's OnResult. Owned by the library and valid
// only during that call, on that thread.
class IYmStorageDataCollection {
public:
    // The request's action number, 1 to 7.
    virtual int GetType() const = 0;
    virtual int GetCount() const = 0;
    // Null unless 0 <= index < GetCount().
    virtual IYmStorageData* GetItem(int index) const = 0;

protected:
    ~IYmStorageDataCollection() = default;  // the library owns every collection
};

}  // namespace reVaduzor
