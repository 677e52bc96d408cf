#include "InProcessRoute.h"

#include "LocalRegistry.h"
#include "WYCmdSvcErrors.h"

namespace wycmdsvc {

std::int32_t InProcessRoute::Run(Exchange& exchange) {
    const Request& request = exchange.request();
    try {
        if (!locals_.Handle(request.target, request.service, request.userId,
                            request.data.data(), request.data.size(), exchange)) {
            return WYCmdSvr::kErrorNoSuchService;
        }
    } catch (...) {
        return WYCmdSvr::kErrorConnectionLost;
    }
    return 0;
}

}  // namespace wycmdsvc
