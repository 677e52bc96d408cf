// The in-process services of one command service, by target and service name. Safe from any
// thread; no lock is held while a service runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Route.h"
#include "WYCmdSvcLocal.h"

namespace wycmdsvc {

class LocalRegistry {
public:
    // Registers local (null withdraws) and returns what it replaces. Returns once no request
    // runs in the replaced service any more, unless called from inside a Handle.
    WYCmdSvr::LocalService* Register(const std::string& target, const std::string& service,
                                     WYCmdSvr::LocalService* local);

    // Runs the request in the service registered under target/service, on this thread; false
    // when none is registered.
    bool Handle(const std::string& target, const std::string& service,
                const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply);

    // Offers the request's bytes to the service registered under target/service to keep
    // (LocalService::Keep); null when none is registered or it keeps nothing.
    std::unique_ptr<KeptByService> Keep(const std::string& target, const std::string& service,
                                        const std::string& userId, const unsigned char* request,
                                        std::size_t length);
    // Answers a kept request in the service that kept it; false when that service is no longer
    // the one registered under target/service.
    bool HandleKept(const std::string& target, const std::string& service,
                    const std::string& userId, KeptByService& kept, WYCmdSvr::LocalReply& reply);

private:
    // The service registered under target/service (when `only` is given, only that one), then
    // counted as running until Leave; null when there is none.
    WYCmdSvr::LocalService* Enter(const std::string& target, const std::string& service,
                                  const WYCmdSvr::LocalService* only);
    void Leave(WYCmdSvr::LocalService* local);
    struct Left;

    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::pair<std::string, std::string>, WYCmdSvr::LocalService*> services_;
    std::map<WYCmdSvr::LocalService*, int> running_;  // requests running in each service
};

}  // namespace wycmdsvc
