// How a request reaches its service. A route runs one request at a time per call, on a worker
// thread of the command service, and several calls may run at once. Adding a transport means
// one more Route class and one line in MakeRoute.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RequestBytes.h"
#include "Settings.h"
#include "WYCmdSvcLocal.h"

namespace wycmdsvc {

class LocalRegistry;

// A request in the keeping of the local service that answers it (Route::Keep).
struct KeptByService {
    WYCmdSvr::LocalService* keeper = nullptr;
    std::unique_ptr<WYCmdSvr::KeptRequest> request;
};

// What the task recorded before Send; it does not change afterwards.
struct Request {
    std::string target;
    std::string service;
    std::string userId;
    std::string parameter;
    int mode = 0;
    RequestBytes data;
    std::unique_ptr<KeptByService> kept;  // set in place of data where a service keeps it
};

// One request in progress, as a route sees it. Write (from LocalReply) takes the reply's bytes
// in order and cuts them into parts; it returns false once the task was stopped or timed out.
class Exchange : public WYCmdSvr::LocalReply {
public:
    virtual const Request& request() const = 0;
    // When the task times out.
    virtual std::chrono::steady_clock::time_point deadline() const = 0;
    // True once the task was stopped or timed out; the route should give up.
    virtual bool ended() const = 0;
    // hook runs once when the task is stopped or times out (at once if it already has), on
    // whatever thread does that, maybe with the host's lock held: it must not wait (a network
    // route closes its socket there so that a blocked read returns).
    virtual void SetCancelHook(std::function<void()> hook) = 0;

    // Room and Filled (from LocalReply) serve a route that reads the reply straight into the
    // task's memory as well.
    // True when the next Room or Filled call leaves the memory of every room given before as
    // it is (neither grows a block nor sends one out), so that it may still be read.
    virtual bool Keeps() const = 0;

protected:
    ~Exchange() = default;
};

class Route {
public:
    virtual ~Route() = default;
    // Carries the request and writes the whole reply to exchange; 0 when the reply is
    // complete, else one of the codes of WYCmdSvcErrors.h. What it returns after the task
    // ended is ignored.
    virtual std::int32_t Run(Exchange& exchange) = 0;
    // Offers a request's bytes, while the host hands them over, to whatever answers requests
    // to target/service, to keep in place of the task's copy; null when nothing keeps them.
    virtual std::unique_ptr<KeptByService> Keep(const std::string& /*target*/,
                                                const std::string& /*service*/,
                                                const std::string& /*userId*/,
                                                const unsigned char* /*bytes*/,
                                                std::size_t /*length*/) {
        return nullptr;
    }
};

// The route the settings name, or null when they name none known.
std::unique_ptr<Route> MakeRoute(const Settings& settings, LocalRegistry& locals);

}  // namespace wycmdsvc
