// The result collection of one request. Created empty and typed by its storage operation,
// registered by DispatchRequest, filled by the reply events under the service lock. Items are
// read from replies, which this build does not interpret yet.
#pragma once

#include "reVaduzor/IYmStorageDataCollection.h"

namespace reVaduzor {

class CYmStorageDataCollection final : public IYmStorageDataCollection {
public:
    int GetType() const override { return type_; }
    int GetCount() const override { return 0; }
    IYmStorageData* GetItem(int /*index*/) const override { return nullptr; }

    void SetType(int type) { type_ = type; }

private:
    int type_ = 0;
};

}  // namespace reVaduzor
