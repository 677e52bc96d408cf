// The route to a daemon over the network: each request is one signed HTTP exchange, and the
// answer's bytes go into the task's parts as they arrive. The endpoint and the secret come
// from the settings; the secret file is read once, when the route is made.
#pragma once

#include <cstddef>
#include <string>

#include "Route.h"
#include "netproto/Exchange.h"
#include "netproto/Secret.h"

namespace wycmdsvc {

class NetworkRoute final : public Route {
public:
    explicit NetworkRoute(const Settings& settings);
    // kErrorSettings for every request when the endpoint or the secret can't be used.
    std::int32_t Run(Exchange& exchange) override;
    // Why the settings can't be used; empty when they can. Never holds the secret.
    const std::string& settingsError() const { return settingsError_; }

private:
    netproto::Endpoint endpoint_;
    netproto::Secret secret_;
    std::size_t partBytes_;
    std::string settingsError_;
};

// "host:port" or "[v6 address]:port", the port 1 to 65535; false for anything else.
bool ParseEndpoint(const std::string& text, netproto::Endpoint& endpoint);

}  // namespace wycmdsvc
