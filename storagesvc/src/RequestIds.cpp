#include "storagesvc/RequestIds.h"

#include "Request.h"
#include "storagesvc/Limits.h"

namespace storagesvc {

bool ReadRequestAppId(const unsigned char* framed, std::size_t length, std::string& appId) {
    try {
        Request request;
        // The fields are read before the action is checked: a request refused only for its
        // action still names its ids.
        ReadRequest(framed, length, kMaxDocumentBytes, request);
        if (!request.Has("APPID")) {
            return false;
        }
        appId = request.Field("APPID");
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace storagesvc
