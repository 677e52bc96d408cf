// The in-process services of one command service, by target and service name. Safe from any
// thread; no lock is held while a service runs.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::pair<std::string, std::string>, WYCmdSvr::LocalService*> services_;
    std::map<WYCmdSvr::LocalService*, int> running_;  // requests running in each service
};

}  // namespace wycmdsvc
