// The route to services registered in this process: the request runs in the service's Handle
// on the worker thread, and the service writes its reply straight into the task's parts.
#pragma once

#include "Route.h"

namespace wycmdsvc {

class InProcessRoute final : public Route {
public:
    explicit InProcessRoute(LocalRegistry& locals) : locals_(locals) {}
    std::int32_t Run(Exchange& exchange) override;
    std::unique_ptr<KeptByService> Keep(const std::string& target, const std::string& service,
                                        const std::string& userId, const unsigned char* bytes,
                                        std::size_t length) override;

private:
    LocalRegistry& locals_;
};

}  // namespace wycmdsvc
