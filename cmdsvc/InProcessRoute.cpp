/*
 * Carries a request to a service in this process through LocalRegistry and turns the outcome into
 * an error number, 0 for success. A request that the service kept beforehand goes to HandleKept,
 * any other to Handle with its bytes.
 */
#include "InProcessRoute.h"

#include "LocalRegistry.h"
#include "WYCmdSvcErrors.h"

namespace wycmdsvc {

std::int32_t InProcessRoute::Run(Exchange& exchange) {
    const Request& request = exchange.request();
    try {
        const bool handled =
            request.kept
                ? locals_.HandleKept(request.target, request.service, request.userId,
                                     *request.kept, exchange)
                : locals_.Handle(request.target, request.service, request.userId,
                                 request.data.data(), request.data.size(), exchange);
        // Also false when a kept request finds a different service under its name.
        if (!handled) {
            return WYCmdSvr::kErrorNoSuchService;
        }
    } catch (...) {
        // An exception from the service becomes an error number here, so it does not leave Run.
        return WYCmdSvr::kErrorConnectionLost;
    }
    return 0;
}

std::unique_ptr<KeptByService> InProcessRoute::Keep(const std::string& target,
                                                    const std::string& service,
                                                    const std::string& userId,
                                                    const unsigned char* bytes,
                                                    std::size_t length) {
    return locals_.Keep(target, service, userId, bytes, length);
}

}  // namespace wycmdsvc
