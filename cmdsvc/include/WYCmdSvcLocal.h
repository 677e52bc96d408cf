// Services that live in the same process as the command service. A task addressed to a
// registered target and service name runs there, on a thread of the command service, when the
// command service uses its in-process route (the default).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "WYCmdSvc.h"

namespace WYCmdSvr {

// Where a local service writes the bytes of one reply, in order; the command service cuts them
// into the task's reply parts.
class LocalReply {
public:
    // Takes the next length bytes, copied before it returns. False once the task was stopped or
    // timed out: nothing written reaches the caller any more, and the service should stop
    // writing and return soon.
    virtual bool Write(const unsigned char* bytes, std::size_t length) = 0;

    // In place of Write, for a service that reads its reply straight into the task's memory:
    // Room gives where the reply's next bytes go and how many may (at least one; null once the
    // task ended), then Filled says how many were put there (0 is allowed); nothing else is
    // written in between. Filled returns false as Write does.
    virtual unsigned char* Room(std::size_t& size) = 0;
    virtual bool Filled(std::size_t length) = 0;
    // Like Room, but all the room the reply's block has left at once, for a service that fills
    // it on several threads; null where the reply has no block of its whole length. Filled
    // follows as after Room.
    virtual unsigned char* RoomForRest(std::size_t& size) {
        size = 0;
        return nullptr;
    }

protected:
    ~LocalReply() = default;
};

// A request as a local service keeps it for itself in place of the task's copy of its bytes
// (LocalService::Keep).
class KeptRequest {
public:
    virtual ~KeptRequest() = default;
};

class LocalService {
public:
    // Answers one request on a command-service thread; several may run at once. The reply's
    // bytes go to reply (see LocalReply). A throw ends the task with kErrorConnectionLost.
    virtual void Handle(const std::string& userId, const unsigned char* request,
                        std::size_t length, LocalReply& reply) = 0;

    // Asked on the host's thread when it hands a task addressed here the request's bytes, which
    // live only during the call: a service that can keep the request in a form of its own (a
    // large file written ahead into a store, say) returns it, and the task then holds no copy
    // of the bytes; null, this answer, leaves the copy to the task. What it returns is answered
    // by HandleKept once the task is sent, while this service is still the one registered, and
    // is otherwise destroyed unanswered, on any thread, maybe after the service's registration
    // ended: it must not need the service object. A throw counts as null.
    virtual std::unique_ptr<KeptRequest> Keep(const std::string& /*userId*/,
                                              const unsigned char* /*request*/,
                                              std::size_t /*length*/) {
        return nullptr;
    }
    // Answers a request that Keep returned, as Handle would answer its bytes.
    virtual void HandleKept(const std::string& /*userId*/, KeptRequest& /*kept*/,
                            LocalReply& /*reply*/) {}

protected:
    ~LocalService() = default;
};

// Makes local answer tasks for target/service in the process-wide command service (null
// withdraws it); returns what it replaces. Returns once no request still runs in the replaced
// service, unless called from inside a Handle. The caller keeps ownership and keeps local alive
// while it is registered.
WYCMDSVC_API LocalService* wyCmdSvcRegisterLocalService(const std::string& target,
                                                        const std::string& service,
                                                        LocalService* local);

}  // namespace WYCmdSvr
