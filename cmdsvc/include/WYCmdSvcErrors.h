// The error codes a task reports through OnDataError(taskId, code, 0). They lie above 1000, so
// they never collide with a Response/Status of the storage service (0 to 999). Exactly one
// OnDataError ends a failed task, and no OnData follows it.
#pragma once

#include <cstdint>

namespace WYCmdSvr {

enum CmdSvcError : std::int32_t {
    // The last part did not come within the task's time-out, counted from Send.
    kErrorTimeout = 1001,
    // No service is known under the task's target and service names.
    kErrorNoSuchService = 1002,
    // The route could not reach the service (network route: no connection).
    kErrorConnectionFailed = 1003,
    // The service broke off its answer: the connection dropped, or an in-process service
    // failed (threw) before it finished.
    kErrorConnectionLost = 1004,
    // The service refused the request's credentials (network route).
    kErrorAuthenticationRefused = 1005,
    // The answer could not be read (network route: a malformed or unexpected response).
    kErrorUnreadableAnswer = 1006,
    // The command service's settings are unusable (unknown route, bad value, unknown key).
    kErrorSettings = 1007,
    // The service's daemon refused the request with an HTTP error of its own (network route),
    // such as a request larger than it takes.
    kErrorRefusedByService = 1008,
    // Over TLS (an https endpoint): the daemon's certificate did not verify against ca_file
    // (or the system's store), or was not issued for the endpoint's host name. Nothing was
    // sent.
    kErrorCertificateNotVerified = 1009,
    // The command service could not get the memory (in a 32-bit process, the address space)
    // to carry the request: the view of a large request's bytes, say.
    kErrorOutOfMemory = 1010,
};

}  // namespace WYCmdSvr
