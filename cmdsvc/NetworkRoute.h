// The route to a daemon over the network: each request is one signed HTTP exchange, and the
// answer's bytes go into the task's parts as they arrive. The endpoint and the user's key come
// from the settings (secret_file names the key file, as `revaduzor-storaged user-key` prints
// it); the file is read when the route is made and again for every request. An https
// endpoint is spoken to over TLS, trusting ca_file alone when it is set.
#pragma once

#include <cstddef>
#include <string>

#include "Route.h"
#include "netproto/Exchange.h"
#include "netproto/Protocol.h"
#include "netproto/Secret.h"

namespace wycmdsvc {

class NetworkRoute final : public Route {
public:
    explicit NetworkRoute(const Settings& settings);
    // kErrorSettings for every request when the endpoint or the key can't be used.
    std::int32_t Run(Exchange& exchange) override;
    // Why the settings can't be used; empty when they can. Never holds the secret.
    const std::string& settingsError() const { return settingsError_; }

private:
    // After a refusal the daemon gave before carrying the request out: says why and waits
    // before attempt + 1, then true; false (result's detail saying why) when the attempts or
    // the time are spent, or the task was cancelled.
    static bool PauseAfterRefusal(netproto::ExchangeResult& result, int attempt,
                                  const netproto::ExchangeCancel& cancel,
                                  netproto::Deadline deadline, const std::string& userId);

    netproto::Endpoint endpoint_;
    std::string keyFile_;
    std::string caFile_;
    std::size_t partBytes_;
    std::string settingsError_;
};

// The app id a framed request's document names, read as the storage service reads it (its
// entities resolved, in UTF-8), which the daemon checks against the signed one. For a document
// the service can't read, and so refuses whatever id it names, the APPID element's text as it
// travels, so that the refusal still comes under the right key; empty when there is none.
std::string RequestAppId(const unsigned char* framed, std::size_t length);

// "host:port" or "[v6 address]:port", the port 1 to 65535, plain; the same after "https://"
// for TLS. False for anything else.
bool ParseEndpoint(const std::string& text, netproto::Endpoint& endpoint);

}  // namespace wycmdsvc
